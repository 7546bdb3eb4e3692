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

namespace drvsel {

// Fields wider than this are left to vsnprintf.
constexpr int kFormatWidthMax = 4096;

int FormatText(char* out, std::size_t size, const char* format, va_list ap);

}  // namespace drvsel
