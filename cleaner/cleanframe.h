// The cleaner's frame: its log, its end and its two abort paths, and the
// state the steps share.
#pragma once

#include "common/nicinfo.h"

#include <cstdio>

extern std::FILE* gLogFp;
// Set by a NIC resetter / a bond resetter once it rewrote one configuration.
extern int gnEthX_dhcp_flg;
extern int gnVadpt_dhcp_flg;
// Bonds of the older distributions (filled on Red Hat 6 and SUSE 11 only).
extern NicInfo giAns_inf[kNicRecords];

constexpr const char* kCleanLogName = "/morwickclean.log";
constexpr int kCleanExitConfig = 100;

// Opens <logdir>/morwickclean.log for appending; aborts with err1.
void openLog();
// End line, log closed, exit with status (0, or 255 for -1).
[[noreturn]] void finalize(int status);
// Logs the message, then finalize(-1).
[[noreturn]] void abortApp(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs the message; with a log open it is closed and the exit status is 255,
// without one the status is 100. No end line.
[[noreturn]] void abortApp2(const char* format, ...) __attribute__((format(printf, 1, 2)));
