// Running a shell command line and reporting how it ended.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Longest command line callSystem runs; the rest of a longer one is cut.
constexpr std::size_t kCommandMax = 1022;

// Results of callSystem.
constexpr int kCallOk = 0;          // ran; *exitStatus holds its exit code (0..255)
constexpr int kCallNoStatus = -1;   // no exit status slot given; nothing ran
constexpr int kCallNoFormat = -2;   // no command given; *exitStatus = 0
constexpr int kCallNoShell = 1;     // the shell could not be started; *exitStatus = -1
constexpr int kCallSignaled = 2;    // ended by a signal; *exitStatus = 0

// Formats a command line printf-style and runs it with /bin/sh, waiting for
// it. Every outside value in the arguments must already be shell-quoted
// (sysutil::shellQuote). Success is result 0 with exit status 0.
int callSystem(int* exitStatus, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Runs argv[0] (searched in PATH) with its arguments, without a shell, and
// reports the way callSystem does. A program that cannot be found (127) or
// not be run (126) ends with the exit status a shell would have given; only
// a failure to start a process at all gives kCallNoShell.
int callCommand(int* exitStatus, const std::vector<std::string>& argv);
