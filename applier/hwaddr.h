// Hardware addresses of interfaces, asked of the kernel by interface name.
#pragma once

#include <cstddef>

constexpr std::size_t kHwAddrLen = 6;

// A datagram socket for the queries, or -1.
int openIfSocket();
// true and the six bytes when the interface exists and has an address.
bool queryHwAddr(int sock, const char* name, unsigned char (&mac)[kHwAddrLen]);
