// Where a discovery reply came from, and whether the receivers take it. A
// reply counts only when it arrived on one of the NICs the search uses (never
// on loopback), from an address that is not one of this machine's own, and
// from the server port of its phase (67, or 4011). A local user can send to
// our ports from this machine; only a peer on the network segment can
// satisfy all three.
#pragma once

#include "nic_inventory.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace lanthorn {

struct ReplyOrigin {
    bool known = false;          // the arrival interface was reported
    int ifIndex = 0;             // interface the datagram arrived on
    std::uint32_t srcAddr = 0;   // sender address, network byte order
    std::uint16_t srcPort = 0;   // sender port, host byte order
};

// What a reply must match: the interface indexes of the NICs in use and
// every IPv4 address of the machine (network byte order).
struct TrustedSegment {
    std::vector<int> nicIndexes;
    std::vector<std::uint32_t> ownAddrs;
};

enum class OriginVerdict {
    Accepted,
    UnknownInterface,  // the kernel did not say where it arrived
    NotOurNic,         // loopback, or an interface the search does not use
    OwnAddress,        // sent from this machine
    WrongPort,         // not from the server port of the phase
};

// The trusted segment of a run: the NICs of `nics` by interface index, and
// the machine's own addresses (all interfaces, the NICs' addresses included).
TrustedSegment trustedSegmentFor(const NicList& nics);

OriginVerdict judgeOrigin(const ReplyOrigin& origin, std::uint16_t serverPort, const TrustedSegment& trust);

// Text for the log line of a refused reply.
const char* verdictText(OriginVerdict v);

// Asks the kernel to report the arrival interface of every datagram.
bool enableOriginInfo(int fd);

// One datagram (at most `len` bytes) with its origin; the result of recvmsg.
ssize_t receiveReply(int fd, void* buf, std::size_t len, ReplyOrigin& origin);

}  // namespace lanthorn
