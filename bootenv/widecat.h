// WideCat: prints the 16-bit character string stored after a 6-byte head
// (the attribute word and device-path length of a UEFI load option).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bootenv {

// Bytes read from the file with one read.
constexpr std::size_t kWideCatReadSize = 1007;
// Bytes before the string.
constexpr std::size_t kWideCatHeadSize = 6;

// What WideCat writes for the bytes read from a file: from the head on, bytes
// 1..127 as themselves, a zero byte as one zero byte, bytes 128..255 nothing;
// it stops after a zero byte that is followed by another or ends the data.
std::string wideCatOutput(std::string_view data);

// The whole program; always 0.
int wideCatMain(int argc, char** argv);

}  // namespace bootenv
