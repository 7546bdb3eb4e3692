// FormatText: vsnprintf for the conversions drvpick's messages and script
// lines are written with, without the printf machinery. The text and the
// result are those of vsnprintf: at most size - 1 characters and a NUL are
// stored, and the length of the whole text is returned.
//
// Done here: "%%", and d, i, u, x, X, c, s with the flags "-" and "0", a
// decimal width, a decimal precision for s, and the length modifiers l, ll
// and z (c and s without one). Anything else (another flag or conversion, a
// "*", a precision for a number, a null string) hands the whole format to
// vsnprintf, so the result is the same in every case.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace drvsel {

// Fields wider than this are left to vsnprintf.
constexpr int kFormatWidthMax = 4096;

int FormatText(char* out, std::size_t size, const char* format, va_list ap);
// The same as snprintf.
int FormatTo(char* out, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same as fprintf: the text formatted as above, written with fwrite.
int PrintTo(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends the formatted text to `out`; returns its length (negative: nothing
// appended). A text is formatted into a buffer of kFormatBuffer characters;
// a longer one again, straight into `out`.
int AppendText(std::string& out, const char* format, va_list ap);

// AppendText's (and PrintTo's) buffer.
constexpr std::size_t kFormatBuffer = 4096;
// Kept for callers that name PrintTo's buffer.
constexpr std::size_t kPrintBuffer = kFormatBuffer;

}  // namespace drvsel
