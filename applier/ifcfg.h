// Red Hat ifcfg network writer (interface files and IP alias files) and the
// IPv4 network / broadcast address helpers.
#pragma once

#include <cstddef>

constexpr std::size_t kNetAddrSize = 32;     // out buffers of the two helpers
constexpr std::size_t kDottedQuadMax = 15;   // longer texts are no address

// Network and broadcast address "%d.%d.%d.%d" of an address and its mask;
// out (kNetAddrSize bytes) is left empty for a text longer than a dotted quad.
void getNetAddr(const char* address, const char* mask, char* out);
void getBroadcast(const char* address, const char* mask, char* out);

void applyNetwork();
void RHEL7_applyNetwork();
