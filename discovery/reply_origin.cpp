#include "reply_origin.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lanthorn {

namespace {

constexpr std::uint32_t kLoopbackNet = 0x7f000000;   // 127.0.0.0/8, host order
constexpr std::uint32_t kLoopbackMask = 0xff000000;

bool isOwn(std::uint32_t addr, const TrustedSegment& trust) {
    const std::uint32_t host = ntohl(addr);
    if (host == INADDR_ANY || (host & kLoopbackMask) == kLoopbackNet) return true;
    return std::find(trust.ownAddrs.begin(), trust.ownAddrs.end(), addr) != trust.ownAddrs.end();
}

void addOwn(TrustedSegment& t, std::uint32_t addr) {
    if (std::find(t.ownAddrs.begin(), t.ownAddrs.end(), addr) == t.ownAddrs.end()) t.ownAddrs.push_back(addr);
}

}  // namespace

TrustedSegment trustedSegmentFor(const NicList& nics) {
    TrustedSegment t;
    for (const NAMEDESC& nic : nics) {
        const unsigned idx = if_nametoindex(nic.devName.c_str());
        if (idx != 0) t.nicIndexes.push_back(static_cast<int>(idx));
        for (std::size_t i = 0; i < nic.ipCount && i < kMaxIpPerNic; ++i) {
            struct in_addr a {};
            if (inet_aton(nic.ipAddr[i].c_str(), &a) != 0) addOwn(t, a.s_addr);
        }
    }
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (struct ifaddrs* p = list; p; p = p->ifa_next) {
            if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
            addOwn(t, reinterpret_cast<const struct sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        }
        freeifaddrs(list);
    }
    return t;
}

OriginVerdict judgeOrigin(const ReplyOrigin& origin, std::uint16_t serverPort, const TrustedSegment& trust) {
    if (!origin.known) return OriginVerdict::UnknownInterface;
    if (std::find(trust.nicIndexes.begin(), trust.nicIndexes.end(), origin.ifIndex) == trust.nicIndexes.end())
        return OriginVerdict::NotOurNic;
    if (isOwn(origin.srcAddr, trust)) return OriginVerdict::OwnAddress;
    if (origin.srcPort != serverPort) return OriginVerdict::WrongPort;
    return OriginVerdict::Accepted;
}

const char* verdictText(OriginVerdict v) {
    switch (v) {
    case OriginVerdict::Accepted: return "accepted";
    case OriginVerdict::UnknownInterface: return "arrival interface unknown";
    case OriginVerdict::NotOurNic: return "not arrived on a NIC in use";
    case OriginVerdict::OwnAddress: return "sent from this machine";
    case OriginVerdict::WrongPort: return "not from the server port";
    }
    return "";
}

bool enableOriginInfo(int fd) {
    int on = 1;
    return ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
}

ssize_t receiveReply(int fd, void* buf, std::size_t len, ReplyOrigin& origin) {
    origin = ReplyOrigin{};
    struct sockaddr_in from {};
    struct iovec iov {buf, len};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct in_pktinfo))];
    struct msghdr msg {};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, 0);
    if (n < 0) return n;
    if (msg.msg_namelen >= sizeof from && from.sin_family == AF_INET) {
        origin.srcAddr = from.sin_addr.s_addr;
        origin.srcPort = ntohs(from.sin_port);
    }
// musl's CMSG_NXTHDR compares a size_t with a long inside the macro.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"
#endif
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        struct in_pktinfo info {};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        origin.ifIndex = info.ipi_ifindex;
        origin.known = (msg.msg_flags & MSG_CTRUNC) == 0;
    }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    return n;
}

}  // namespace lanthorn
