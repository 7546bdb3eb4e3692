/*
 * Checks how a received datagram is judged by the interface, address and port it came from. The
 * first test passes hand-made origins to judgeOrigin; the second sends a real datagram over
 * loopback, lets receiveReply fill in the origin, and judges it against a segment built by
 * trustedSegmentFor. Addresses stay in network byte order throughout, while ports are in host
 * order.
 */
#include "reply_origin.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lanthorn;

namespace {

// Returns the address in network byte order, ready to compare with s_addr values, so it must not
// go through htonl again. The result of inet_aton is not checked, so pass a valid dotted address.
std::uint32_t ip(const char* text) {
    struct in_addr a {};
    inet_aton(text, &a);
    return a.s_addr;
}

ReplyOrigin from(int ifIndex, const char* addr, std::uint16_t port) {
    ReplyOrigin o;
    o.known = true;
    o.ifIndex = ifIndex;
    o.srcAddr = ip(addr);
    o.srcPort = port;
    return o;
}

}  // namespace

TEST(ReplyOrigin, OnlyAServerOnTheSegmentIsTaken) {
    // NICs 3 and 5 are in use; the machine holds 10.0.0.2 and 192.168.1.7.
    TrustedSegment trust{{3, 5}, {ip("10.0.0.2"), ip("192.168.1.7")}};
    // Copies the first accepted case and clears just the flag, so the flag alone can explain the
    // different verdict.
    ReplyOrigin unknown = from(3, "10.0.0.1", 67);
    unknown.known = false;
    struct Case {
        const char* name;
        ReplyOrigin origin;
        std::uint16_t serverPort;
        OriginVerdict expected;
    } cases[] = {
        {"server on a NIC in use", from(3, "10.0.0.1", 67), 67, OriginVerdict::Accepted},
        {"second NIC", from(5, "172.16.0.9", 67), 67, OriginVerdict::Accepted},
        {"port-4011 server", from(5, "10.0.0.1", 4011), 4011, OriginVerdict::Accepted},
        {"loopback", from(1, "127.0.0.1", 67), 67, OriginVerdict::NotOurNic},
        {"interface not in use", from(4, "10.0.0.1", 67), 67, OriginVerdict::NotOurNic},
        {"own address looped back on a NIC", from(3, "10.0.0.2", 67), 67, OriginVerdict::OwnAddress},
        {"another own address", from(3, "192.168.1.7", 67), 67, OriginVerdict::OwnAddress},
        {"loopback source on a NIC", from(3, "127.0.0.5", 67), 67, OriginVerdict::OwnAddress},
        {"no source address", from(3, "0.0.0.0", 67), 67, OriginVerdict::OwnAddress},
        {"broadcast phase port in the 4011 phase", from(3, "10.0.0.1", 67), 4011, OriginVerdict::WrongPort},
        {"unprivileged port", from(3, "10.0.0.1", 40000), 67, OriginVerdict::WrongPort},
        {"4011 in the broadcast phase", from(3, "10.0.0.1", 4011), 67, OriginVerdict::WrongPort},
        {"arrival unknown", unknown, 67, OriginVerdict::UnknownInterface},
    };
    for (const auto& c : cases) EXPECT_EQ(judgeOrigin(c.origin, c.serverPort, trust), c.expected) << c.name;
    EXPECT_STREQ(verdictText(OriginVerdict::NotOurNic), "not arrived on a NIC in use");
}

TEST(ReplyOrigin, ReceiveReportsInterfaceAndSender) {
    int rx = socket(AF_INET, SOCK_DGRAM, 0), tx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back; a fixed port
    // could clash with another process.
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ASSERT_TRUE(enableOriginInfo(rx));
    struct sockaddr_in b {};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The sender is bound explicitly so that its port is known for comparing with srcPort.
    ASSERT_EQ(bind(tx, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
    len = sizeof b;
    ASSERT_EQ(getsockname(tx, reinterpret_cast<sockaddr*>(&b), &len), 0);
    ASSERT_EQ(sendto(tx, "forged", 6, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 6);

    char buf[16];
    ReplyOrigin o;
    ASSERT_EQ(receiveReply(rx, buf, sizeof buf, o), 6);
    EXPECT_TRUE(o.known);
    EXPECT_EQ(o.ifIndex, static_cast<int>(if_nametoindex("lo")));
    EXPECT_EQ(o.srcAddr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(o.srcPort, ntohs(b.sin_port));

    // Whatever NICs are in use, loopback is none of them.
    NicList nics(1);
    // No interface has this name, so no index is found, but the configured address must still be
    // listed as our own.
    nics.front().devName = "eth-not-here";
    nics.front().ipCount = 1;
    nics.front().ipAddr[0] = "10.9.9.9";
    TrustedSegment trust = trustedSegmentFor(nics);
    EXPECT_TRUE(trust.nicIndexes.empty());
    EXPECT_NE(std::find(trust.ownAddrs.begin(), trust.ownAddrs.end(), ip("10.9.9.9")), trust.ownAddrs.end());
    EXPECT_NE(std::find(trust.ownAddrs.begin(), trust.ownAddrs.end(), htonl(INADDR_LOOPBACK)), trust.ownAddrs.end());
    // The expected port is the sender's real one and the source is also an own address, so this
    // shows the interface being judged first.
    EXPECT_EQ(judgeOrigin(o, ntohs(b.sin_port), trust), OriginVerdict::NotOurNic);
    close(rx);
    close(tx);
}
