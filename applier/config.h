// The applier's configuration: directories and message texts from morwick.cfg.
#pragma once

#include "common/cfgfile.h"

#include <cstddef>
#include <cstdio>

constexpr std::size_t kCfgNameSize = 16;
constexpr int kInfoSlots = 40;                  // info0 .. info39
constexpr int kErrSlots = 50;                   // err0 .. err49

extern char gCfgFile[kCfgNameSize];
extern char gLogDir[kCfgValueSize];
extern char gEtcDir[kCfgValueSize];
extern char gBinDir[kCfgValueSize];
extern char gNetworkDir[kCfgValueSize];
extern char gNetworkDir2[kCfgValueSize];
extern char gIfDir[kCfgValueSize];
extern char gSUSEIfDir[kCfgValueSize];
extern char gUbuntuNetCfg[kCfgValueSize];
extern char gInfo[kInfoSlots][kCfgValueSize];
extern char gErr[kErrSlots][kCfgValueSize];

// Configured message texts; an unconfigured or unknown key gives "".
const char* infoText(int n);
const char* errText(int n);

// Outcome of reading a configuration stream.
enum class CfgError {
    None,
    DataLength,     // "morwick.cfg data length error"
    LogdirLength,   // "morwick.cfg logdir length error"
    EtcdirLength,
    BindirLength,
};
const char* cfgErrorText(CfgError e);

// Clears every setting and reads key=value lines from the stream;
// baseDir replaces the first "$QPXHOSTDIR" of logdir, etcdir and bindir.
CfgError readProperties(std::FILE* stream, const char* baseDir);

// Reads "<base>/morwick/etc/morwick.cfg"; aborts the run on any error.
void getProperties();
