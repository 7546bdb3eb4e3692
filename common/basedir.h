// The agent base directory, under which every agent path is built.
#pragma once

#include <cstddef>

constexpr std::size_t kBaseDirSize = 64;
constexpr const char* kBaseDirNew = "/usr/zorvani/qpx";
constexpr const char* kBaseDirOld = "/opt/qpxclient";

extern char gbaseDir[kBaseDirSize];
// 1 when the base directory is the newer one, 0 for the older.
extern unsigned char define_version;

// Chooses gbaseDir: the newer directory when anything of that name exists.
void determineFilepath();
