// The cleaner's frame: the shared run frame (log, finalize, abort) set up
// for MorwickClean, its second abort path, and the state the steps share.
#pragma once

#include "common/frame.h"
#include "common/nicteam.h"

// Set by a NIC resetter / a bond resetter once it rewrote one configuration.
extern int gnEthX_dhcp_flg;
extern int gnVadpt_dhcp_flg;
// giAns_inf (common/nicteam.h): bonds of the older distributions, filled on
// Red Hat 6 and SUSE 11 only.

constexpr const char* kCleanLogName = "/morwickclean.log";
constexpr int kCleanExitConfig = 100;

// MorwickClean's frame, for useFrame: the log <logdir>/morwickclean.log
// opened with "MorwickClean Start."; at the end "MorwickClean execute
// successfully." or "MorwickClean execute failed."; the settings file
// <base>/morwick/etc/morwick.cfg, a fault in it ends the run by abortApp2.
extern const FrameConfig kCleanFrame;

// Logs the message; with a log open it is closed and the exit status is 255,
// without one the status is 100. No end line.
[[noreturn]] void abortApp2(const char* format, ...) __attribute__((format(printf, 1, 2)));
