// Checks that a text is of a kind before it reaches a configuration file or
// a command line: addresses, masks and host names.
#pragma once

#include <string_view>

namespace sysutil {

constexpr std::size_t kHostnameTextMax = 253;   // a host name's characters, dots included
constexpr std::size_t kHostLabelMax = 63;       // one label of a host name
constexpr std::size_t kIpv6TextMax = 45;        // the longest text form of an IPv6 address

// Four dot-separated decimal parts of one to three digits, each 0 to 255.
bool isDottedIpv4(std::string_view text);
// A dotted IPv4 mask whose one bits are contiguous from the top (0.0.0.0 and
// 255.255.255.255 included).
bool isContiguousNetmask(std::string_view text);
// An IPv6 address as inet_pton(AF_INET6) reads it.
bool isIpv6Address(std::string_view text);
// Dot-separated RFC 1123 labels: letters, digits and inner hyphens, 1 to 63
// characters each, at most 253 characters in all.
bool isHostName(std::string_view text);

}  // namespace sysutil
