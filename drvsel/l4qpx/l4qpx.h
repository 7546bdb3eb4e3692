// libl4qpx: the small logging library the boot driver selector writes through.
//
// A program opens one log with L4qpx_Initialize(name) and gets an int handle
// (0 when no log could be opened; every other call accepts 0 and does
// nothing). Lines go to /var/log/<name>.log, or to /tmp/<name>.log where
// /var/log cannot be written, one line per call:
//
//   2026/12/14 14:40:00 drvpick[1234] INFO  message text
//
// Levels: 8000 and above ERROR, 7000 WARN, 6000 INFO, 5000 TRACE, below DEBUG.
// Lines below WARN are gathered in memory and written in pieces of some
// kilobytes; a WARN or ERROR line writes everything gathered at once, and so
// do L4qpx_Finalize and the normal end of the process (exit or a return from
// main). A process killed by a signal can lose its last lines below WARN.
// None of the calls ever fails its caller: a log that cannot be written is
// silently dropped.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define L4QPX_LEVEL_ERROR 8000
#define L4QPX_LEVEL_WARN  7000
#define L4QPX_LEVEL_INFO  6000
#define L4QPX_LEVEL_TRACE 5000
#define L4QPX_LEVEL_DEBUG 4000

// Opens the log of program `name`; returns its handle, 0 when none.
int L4qpx_Initialize(const char* name);

// Logs one formatted line at `level`. Returns 0 when taken (and, when it was
// written at once, written), -1 otherwise.
int L4qpx_log(int handle, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes `length` bytes of `data` as hex dump lines, 16 bytes a line, each
// starting with `prefix`. Returns as L4qpx_log.
int L4qpx_HexDump(int handle, int level, const char* prefix, const void* data, int length);

// Writes what is gathered and closes the log; the handle is invalid
// afterwards. Returns 0, or -1 when that write or the close failed.
int L4qpx_Finalize(int handle);

#ifdef __cplusplus
}
#endif
