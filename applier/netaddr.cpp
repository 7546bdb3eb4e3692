#include "applier/netaddr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Up to four numbers separated by "." or newlines; missing ones are 0, a
// number of 0 or less is 0, one above 255 counts as 255.
bool quad(const char* text, long (&n)[4]) {
    n[0] = n[1] = n[2] = n[3] = 0;
    if (!text || std::strlen(text) > kDottedQuadMax) return false;
    std::string s = text;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t b = s.find_first_not_of(".\n", pos);
        if (b == std::string::npos) break;
        std::size_t e = s.find_first_of(".\n", b);
        std::string part = s.substr(b, e == std::string::npos ? std::string::npos : e - b);
        long v = std::strtol(part.c_str(), nullptr, 10);
        n[i] = v <= 0 ? 0 : v > 255 ? 255 : v;
        if (e == std::string::npos) break;
        pos = e + 1;
    }
    return true;
}

void printQuad(char* out, const long (&n)[4]) {
    std::snprintf(out, kNetAddrSize, "%ld.%ld.%ld.%ld", n[0], n[1], n[2], n[3]);
}

}  // namespace

void getNetAddr(const char* address, const char* mask, char* out) {
    long a[4], m[4], r[4];
    out[0] = '\0';
    if (!quad(mask, m) || !quad(address, a)) return;
    for (int i = 0; i < 4; ++i) r[i] = a[i] & m[i];
    printQuad(out, r);
}

void getBroadcast(const char* address, const char* mask, char* out) {
    long a[4], m[4], r[4];
    out[0] = '\0';
    if (!quad(mask, m) || !quad(address, a)) return;
    for (int i = 0; i < 4; ++i) r[i] = (255 - m[i]) | a[i];
    printQuad(out, r);
}

void fillNetwork(InterfaceSettings& s, int p, const char* address, const char* mask) {
    if (std::strcmp(s.bootproto, "static") != 0 || !address[0]) return;
    getNetAddr(address, mask, s.network[p]);
    getBroadcast(address, mask, s.broadcast[p]);
}
