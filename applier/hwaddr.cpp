/*
 * Reads an interface's hardware address with an ioctl on a socket that the caller opens first.
 */
#include "applier/hwaddr.h"

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

int openIfSocket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

bool queryHwAddr(int sock, const char* name, unsigned char (&mac)[kHwAddrLen]) {
    struct ifreq req {};
    // The name must leave room for its terminating zero, which the zeroed req supplies.
    if (std::strlen(name) >= sizeof req.ifr_name) return false;
    std::memcpy(req.ifr_name, name, std::strlen(name));
    if (::ioctl(sock, SIOCGIFHWADDR, &req) != 0) return false;
    std::memcpy(mac, req.ifr_hwaddr.sa_data, kHwAddrLen);
    return true;
}
