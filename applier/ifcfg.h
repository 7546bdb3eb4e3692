// Red Hat ifcfg network writer (interface files and IP alias files) and the
// IPv4 network / broadcast address helpers.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kNetAddrSize = 32;     // out buffers of the two helpers
constexpr std::size_t kDottedQuadMax = 15;   // longer texts are no address

// Network and broadcast address "%d.%d.%d.%d" of an address and its mask;
// out (kNetAddrSize bytes) is left empty for a text longer than a dotted quad.
void getNetAddr(const char* address, const char* mask, char* out);
void getBroadcast(const char* address, const char* mask, char* out);

class FileWriter;
struct InterfaceSettings;

// "KEY=value\n" of an ifcfg file, the value made inert for the shell.
std::string ifcfgLine(const char* key, const std::string& value);
// The IPv6 lines of an entry ("IPV6INIT=yes" and what its mode needs). The
// bond files name the gateway of a static entry after "IPV6_AUTOCONF=no"
// (gatewayLast), the interface files before it.
void ifcfgIpv6Lines(FileWriter& w, const InterfaceSettings& e, bool gatewayLast);

void applyNetwork();
void RHEL7_applyNetwork();
