// The applier's frame: the shared run frame (log, finalize, abort) set up
// for Morwick, the version-script relocation and the log archive.
#pragma once

#include "common/frame.h"
#include "common/runfiles.h"

#include <cstddef>

// Timestamp used for archive copies when the local time cannot be had.
constexpr const char* kArchiveStampFallback = "190000000000";

// Morwick's frame, for useFrame: the log <logdir>/morwick.log opened with
// info10; at the end the not-applied note, info11 or err12, the result file,
// and after the log is closed its archive copies; the settings file
// <base>/morwick/etc/<gCfgFile>, a fault in it aborts the run.
extern const FrameConfig kMorwickFrame;

// Moves getrhelver.sh from the bin to the etc folder of the agent tree.
void chgShellPath();
// Copies the log directory to its archive places.
void backupLog();
// Twelve digits of local time, year to minute.
void archiveStamp(char* out, std::size_t size);
