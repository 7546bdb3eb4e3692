#include "sysutil/valuekind.h"

#include <arpa/inet.h>
#include <cstdint>
#include <string>

namespace sysutil {

namespace {

bool dottedParts(std::string_view text, std::uint32_t& value) {
    value = 0;
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        unsigned part = 0;
        while (i < text.size() && i - start < 4 && text[i] >= '0' && text[i] <= '9') part = part * 10 + (text[i++] - '0');
        const std::size_t digits = i - start;
        if (digits < 1 || digits > 3 || part > 255) return false;
        value = (value << 8) | part;
        if (++parts == 4) return i == text.size();
        if (i >= text.size() || text[i] != '.') return false;
        ++i;
    }
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool isDottedIpv4(std::string_view text) {
    std::uint32_t v = 0;
    return dottedParts(text, v);
}

bool isContiguousNetmask(std::string_view text) {
    std::uint32_t v = 0;
    if (!dottedParts(text, v)) return false;
    const std::uint32_t inverted = ~v;
    return (inverted & (inverted + 1)) == 0;   // the zero bits are all at the bottom
}

bool isIpv6Address(std::string_view text) {
    if (text.empty() || text.size() > kIpv6TextMax) return false;
    const std::string s(text);
    if (s.find('\0') != std::string::npos) return false;
    in6_addr addr {};
    return ::inet_pton(AF_INET6, s.c_str(), &addr) == 1;
}

bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > kHostnameTextMax) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view label = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > kHostLabelMax) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!isAlnum(c) && c != '-') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace sysutil
