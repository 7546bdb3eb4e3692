// The agent base directory, under which every agent path is built.
#pragma once

#include <cstddef>

constexpr std::size_t kBaseDirSize = 64;
// The build may name other directories (QPX_BASE_DIR, QPX_LEGACY_BASE_DIR).
#ifndef QPX_BASE_DIR
#define QPX_BASE_DIR "/usr/zorvani/qpx"
#endif
#ifndef QPX_LEGACY_BASE_DIR
#define QPX_LEGACY_BASE_DIR "/opt/qpxclient"
#endif
constexpr const char* kBaseDirNew = QPX_BASE_DIR;
constexpr const char* kBaseDirOld = QPX_LEGACY_BASE_DIR;

extern char gbaseDir[kBaseDirSize];
// 1 when the base directory is the newer one, 0 for the older.
extern unsigned char define_version;

// `newer` when anything of that name exists (lstat: a link counts, even one
// that leads nowhere), else `older`.
const char* chooseBaseDir(const char* newer, const char* older);

// Chooses gbaseDir: chooseBaseDir(kBaseDirNew, kBaseDirOld).
void determineFilepath();
