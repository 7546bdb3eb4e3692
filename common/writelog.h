// The log line of the applier and the cleaner: local time, a blank, the message.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Longest message, and longest line (timestamp and newline included).
constexpr std::size_t kLogMessageMax = 1022;
constexpr std::size_t kLogLineMax = 1022;

// Without a stream the bare message and a newline go to standard output.
// A configured message text is always passed as an argument ("%s"), never as
// the format.
void writeLog(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vwriteLog(std::FILE* stream, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
