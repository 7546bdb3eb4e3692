// The applier's frame: log, version-script relocation, final path and abort.
#pragma once

#include "common/runfiles.h"

#include <cstdio>

extern std::FILE* gLogFp;

// Timestamp used for archive copies when the local time cannot be had.
constexpr const char* kArchiveStampFallback = "190000000000";

// Opens <logdir>/morwick.log for appending and logs info10; aborts with err1.
void openLog();
// Moves getrhelver.sh from the bin to the etc folder of the agent tree.
void chgShellPath();
// Final message, log closed, archive copies, exit with status.
[[noreturn]] void finalize(int status);
// Logs the formatted message and ends the run with status 255.
[[noreturn]] void abortApp(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies the log directory to its archive places.
void backupLog();
// Twelve digits of local time, year to minute.
void archiveStamp(char* out, std::size_t size);
