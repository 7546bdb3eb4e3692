#include "bootenv/macaddr.h"

#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bootenv {

bool readMac(const std::string& nic, MacAddr& mac) {
    mac.fill(0);
    if (nic.empty() || nic.size() >= IFNAMSIZ) return false;
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq req;
    std::memset(&req, 0, sizeof req);
    std::memcpy(req.ifr_name, nic.data(), nic.size());
    bool ok = ::ioctl(s, SIOCGIFHWADDR, &req) == 0;
    ::close(s);
    if (ok) std::memcpy(mac.data(), req.ifr_hwaddr.sa_data, mac.size());
    return ok;
}

namespace {
std::string render(const MacAddr& m, const char* fmt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}
}  // namespace

std::string macDashed(const MacAddr& m) { return render(m, "%02x-%02x-%02x-%02x-%02x-%02x"); }
std::string macPlain(const MacAddr& m) { return render(m, "%02x%02x%02x%02x%02x%02x"); }

}  // namespace bootenv
