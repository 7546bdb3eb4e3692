// DNS servers in SUSE's network configuration (SUSE 12 and later).
#pragma once

#include <cstddef>
#include <string>

constexpr const char* kSuseNetConfig = "/etc/sysconfig/network/config";
constexpr std::size_t kNetConfigLineMax = 127;   // lines are judged by their first 127 characters

// Writes the rep file's IPv4 DNS servers into the network configuration.
void applyDnsSUSE12();

// The new configuration text from the old one and the blank-separated list
// of servers (empty: the static server list is emptied and the policy and
// forwarder lines stay as they are).
std::string netconfigWithDns(const std::string& old, const std::string& servers);
