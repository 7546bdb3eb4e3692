// DNS servers on Ubuntu: a "dns-nameservers" option of the loopback stanza
// of the interfaces file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

constexpr std::size_t kDnsScanLineMax = 511;   // lines are scanned in pieces of this size
constexpr const char* kDnsKeyword = "dns-nameservers";

// Copies the interfaces file from `in` to `out` with the server line added
// to the loopback stanza: after its "iface lo inet loopback" line, or, when
// there is none, after the leading comments and an "auto lo" line that
// follows them, together with a loopback stanza line of its own.
void insertNameservers(std::FILE* in, const std::string& serverLine, std::string& out);

void applyDnsUBUNTU();
