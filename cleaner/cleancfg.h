// The cleaner's configuration: its keys of morwick.cfg and the message texts.
#pragma once

#include "common/cfgfile.h"

#include <cstddef>
#include <cstdio>

constexpr std::size_t kExeNameSize = 16;        // dlmod holds at most 15 characters
constexpr std::size_t kExeNameMax = kExeNameSize - 1;
constexpr int kCleanInfoSlots = 40;             // info0 .. info39
constexpr int kCleanErrSlots = 50;              // err0 .. err49
constexpr const char* kCleanCfgName = "morwick.cfg";

extern char gLogDir[kCfgValueSize];
extern char gEtcDir[kCfgValueSize];
extern char gBinDir[kCfgValueSize];
extern char gAgentDir[kCfgValueSize];
extern char gSUSEIfDir[kCfgValueSize];
extern char gExeFile[kExeNameSize];
extern char gUbuntuNetCfg[kCfgValueSize];
extern char gInfo[kCleanInfoSlots][kCfgValueSize];
extern char gErr[kCleanErrSlots][kCfgValueSize];

// Configured message texts; an unconfigured key gives "".
const char* infoText(int n);
const char* errText(int n);

// Reads key=value lines; baseDir replaces the first "$QPXHOSTDIR" of logdir,
// etcdir, bindir, agentdir, info32 and info33. Returns nullptr when the file
// is usable, else the message that ends the run.
const char* readCleanProperties(std::FILE* stream, const char* baseDir);

// Reads "<base>/morwick/etc/morwick.cfg"; a fault ends the run with status 100.
void getProperties();
