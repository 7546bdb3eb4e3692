// The applier's configuration: directories and message texts from morwick.cfg.
#pragma once

#include "common/cfgfile.h"
#include "common/cfgsettings.h"
#include "common/msgtable.h"

#include <cstddef>
#include <cstdio>

constexpr std::size_t kCfgNameSize = 16;
constexpr int kInfoSlots = kInfoCapacity;       // info0 .. info39
constexpr int kErrSlots = kErrCapacity;         // err0 .. err49
constexpr MessageSlots kMorwickMessages {kInfoSlots, kErrSlots};

// The directories both programs read (gLogDir, gEtcDir, gBinDir, gSUSEIfDir,
// gUbuntuNetCfg) and the message texts are common/cfgsettings.h and
// common/msgtable.h; these are the applier's own.
extern char gCfgFile[kCfgNameSize];
extern char gNetworkDir[kCfgValueSize];
extern char gNetworkDir2[kCfgValueSize];
extern char gIfDir[kCfgValueSize];

// Outcome of reading a configuration stream.
enum class CfgError {
    None,
    DataLength,     // "morwick.cfg data length error"
    LogdirLength,   // "morwick.cfg logdir length error"
    EtcdirLength,
    BindirLength,
};
const char* cfgErrorText(CfgError e);

// Clears every setting and the message table (to kMorwickMessages) and
// reads key=value lines from the stream;
// baseDir replaces the first "$QPXHOSTDIR" of logdir, etcdir and bindir.
CfgError readProperties(std::FILE* stream, const char* baseDir);
// readProperties as Morwick's frame reads it: nullptr when the file is
// usable, else the text that ends the run.
const char* readPropertiesOrError(std::FILE* stream, const char* baseDir);
