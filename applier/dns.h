// DNS writers.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kResolvLineMax = 127;   // resolver lines are copied in pieces

constexpr const char* kNMDropIn = "/etc/NetworkManager/conf.d/NetworkManager_QPX.conf";

// The resolver file: old nameserver lines out, the rep file's servers in.
void applyDns();
// As applyDns; on Red Hat 8 and later a missing resolver file is created first.
void applyDnsEx();
// NetworkManager's global DNS drop-in, or the resolver file when
// NetworkManager leaves DNS alone (Red Hat 8 and later).
void applyDnsRHEL8();

// How NetworkManager handles DNS, from its "--print-config" output: the
// first of "none", "dnsmasq", "unbound", "systemd-resolved" found, else
// "default" when its own setting says so or no "dns=" is found at all, else
// "" (a mode this program does not handle).
const char* nmDnsMode(const std::string& printConfig);
