// The cleaner's configuration: its keys of morwick.cfg and the message texts.
#pragma once

#include "common/cfgfile.h"
#include "common/cfgsettings.h"
#include "common/msgtable.h"

#include <cstddef>
#include <cstdio>

constexpr std::size_t kExeNameSize = 16;        // dlmod holds at most 15 characters
constexpr std::size_t kExeNameMax = kExeNameSize - 1;
constexpr MessageSlots kCleanMessages {kInfoCapacity, kErrCapacity};   // info0 .. info39, err0 .. err49
constexpr const char* kCleanCfgName = "morwick.cfg";

// The directories both programs read (gLogDir, gEtcDir, gBinDir, gSUSEIfDir,
// gUbuntuNetCfg) and the message texts are common/cfgsettings.h and
// common/msgtable.h; these are the cleaner's own.
extern char gAgentDir[kCfgValueSize];
extern char gExeFile[kExeNameSize];

// Clears the settings and the message table (to kCleanMessages) and reads
// key=value lines; baseDir replaces the first "$QPXHOSTDIR" of logdir,
// etcdir, bindir, agentdir, info32 and info33. Returns nullptr when the file
// is usable, else the message that ends the run.
const char* readCleanProperties(std::FILE* stream, const char* baseDir);
