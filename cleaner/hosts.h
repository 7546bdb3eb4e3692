// /etc/hosts of an image: the 127.0.0.1 lines lose the master's host name.
#pragma once

#include <cstddef>
#include <string>

// Lines of the hosts file are read in pieces of at most this many characters.
constexpr std::size_t kHostsLineMax = 511;
constexpr const char* kHostsLoopbackLine = "127.0.0.1\tlocalhost.localdomain\tlocalhost\n";

// The hosts text with every 127.0.0.1 line replaced by kHostsLoopbackLine.
std::string hostsWithoutHostname(const std::string& hosts);

// Copies /etc/hosts to /etc/hosts.bak (err19) and rewrites /etc/hosts from
// the copy (err20).
void delHostname();
