// Finding this machine's rep file: candidate names from the hardware
// addresses of its NICs, matched against the etc directory.
#pragma once

#include <cstddef>

constexpr std::size_t kFoundNameSize = 32;

void getRepFilename();
void RHEL7_getRepFilename();
// Writes the name of this machine's rep file (as spelled on disk) into found.
void chkmacfile(const char* dir, char* found);
