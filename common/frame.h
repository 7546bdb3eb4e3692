// The run frame of the applier and the cleaner: the log, the end of a run
// and the abort path. Each program describes its own start and end lines and
// what its end does besides in a FrameConfig.
#pragma once

#include "common/settingsfile.h"

#include <cstdio>

extern std::FILE* gLogFp;

// The log's first and last lines.
struct FrameLines {
    const char* (*start)() = nullptr;           // first line of the opened log
    const char* (*end)(int status) = nullptr;   // last line of a run
};

// What a program's end does besides its end line; any may be left out.
struct FrameEnd {
    void (*beforeEndLine)(int status) = nullptr;    // log open: lines before the end line
    void (*beforeClose)(int status) = nullptr;      // log open, after the end line
    void (*afterClose)() = nullptr;                 // log closed, before the exit
};

// The settings file, <base>/morwick/etc/<name>, and its parser; a fault ends
// the run through `fault`, or abortApp without one.
struct FrameSettings {
    const char* name = "";
    SettingsParser parse = nullptr;
    SettingsFault fault = nullptr;
};

struct FrameConfig {
    const char* logName = "";   // in the log folder, with its slash
    FrameLines lines {};
    FrameEnd end {};
    FrameSettings settings {};
};

// finalize's status after an abort: the process ends with 255.
constexpr int kAbortStatus = -1;

// The program's frame; set before anything may end the run.
void useFrame(const FrameConfig& config);

// Reads the frame's settings file (see FrameConfig).
void getProperties();
// Opens <logdir><logName> for appending and logs the start line; aborts with
// err1 when it cannot.
void openLog();
// Closes the log, if open; later lines go to standard output.
void closeLog();
// Lines before and the end line, the log closed, what follows it, exit with
// status.
[[noreturn]] void finalize(int status);
// Logs the formatted message and ends the run with kAbortStatus.
[[noreturn]] void abortApp(const char* format, ...) __attribute__((format(printf, 1, 2)));
