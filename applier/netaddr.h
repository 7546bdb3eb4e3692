// IPv4 network and broadcast addresses: the arithmetic on dotted quads, and
// the network / broadcast fields of an entry's address positions that the
// interface and bond writers fill in and write.
#pragma once

#include "applier/settings.h"

#include <cstddef>

constexpr std::size_t kNetAddrSize = 32;     // out buffers of the two helpers
constexpr std::size_t kDottedQuadMax = 15;   // longer texts are no address
static_assert(kNetAddrSize <= kAddrSize, "the helpers write into the entry's fields");

// Network and broadcast address "%d.%d.%d.%d" of an address and its mask;
// out (kNetAddrSize bytes) is left empty for a text longer than a dotted quad.
void getNetAddr(const char* address, const char* mask, char* out);
void getBroadcast(const char* address, const char* mask, char* out);

// Fills network[p] and broadcast[p] of a static entry from the address and
// mask of position p, as the writer takes them (the entry's own, or what is
// left of them once the writer refused a value). A position without address,
// or an entry of another mode, keeps its fields as they are.
void fillNetwork(InterfaceSettings& s, int p, const char* address, const char* mask);
