// The device list written by the boot environment: one device path per line,
// closed by a line "#EOF".
#pragma once

#include <cstddef>
#include <cstdio>

namespace bootenv {

constexpr const char* kDeviceListPath = "/tmp/diskdevice.lst";
// Longest device path in the list.
constexpr std::size_t kMaxDevicePath = 1023;

// Next line of the list into `out` without its newline.
//  1 a line, 0 the line "#EOF", -2 end of file or a line without a newline,
// -3 the line does not fit into `out`, -1 missing arguments.
int GenerateDeviceName(std::FILE* file, char* out, std::size_t size);

// The n-th accessible device of the list (counted from 1) into `out`:
//  0 found; -1 n below 1; -2 no output buffer; -5 output buffer too small
// (or size 0); -3 the list cannot be opened or a line cannot be read;
// -4 the list ended before the n-th accessible device; -6 a listed device
// does not exist. A listed device that exists but cannot be opened is skipped.
int ConvertDeviceName(int n, char* out, std::size_t size, const char* listPath = kDeviceListPath);

}  // namespace bootenv
