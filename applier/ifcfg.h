// Red Hat ifcfg network writer (interface files and IP alias files).
#pragma once

#include <string>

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
