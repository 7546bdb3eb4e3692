// The kinds of the rep file's values, checked before any writer uses one: a
// value that becomes an address, a mask, a gateway, a DNS server or a host
// name is refused whole when it is not of its kind.
#pragma once

#include <string>

enum class ValueKind {
    Ipv4,          // dotted IPv4 address, four parts 0 to 255
    Gateway,       // an IPv4 address; on SUSE also a route line the writer checks word by word
    Netmask,       // dotted IPv4 netmask (contiguous where the writer needs a prefix)
    Ipv6,          // IPv6 address as inet_pton reads it
    DnsServer,     // an IPv4 address, or an IPv6 one the DNS writers skip themselves
    HostName,      // RFC 1123 labels
};

// What the writers of one system need beyond the kind itself.
struct KindRules {
    bool contiguousMask = false;   // a netmask becomes a prefix length
    bool routeLines = false;       // a gateway may be a route line (blank-separated words)
};

// Whether `value` is of `kind`; on false `reason` names what it is not.
bool valueOfKind(const char* value, ValueKind kind, const KindRules& rules, std::string& reason);

// Checks every stored value that a writer turns into an address, mask,
// gateway, DNS server or host name; a value not of its kind is logged and
// cleared, so that no writer sees it.
void refuseUnfitValues(const KindRules& rules);
