#include "applier/netaddr.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(NetAddr, NetworkAndBroadcast) {
    struct {
        const char* addr;
        const char* mask;
        const char* net;
        const char* bcast;
    } cases[] = {
        {"192.168.10.5", "255.255.255.0", "192.168.10.0", "192.168.10.255"},
        {"10.1.2.3", "255.0.0.0", "10.0.0.0", "10.255.255.255"},
        {"172.16.5.4", "255.255.240.0", "172.16.0.0", "172.16.15.255"},
        {"192.168.1", "255.255.255.0", "192.168.1.0", "192.168.1.255"},  // missing number is 0
        {"10.0.0.1", "", "0.0.0.0", "255.255.255.255"},
        {"10.0.0.1\n", "255.255.255.0\n", "10.0.0.0", "10.0.0.255"},
        {"300.0.0.1", "255.255.255.0", "255.0.0.0", "255.0.0.255"},   // clamped to 255
        {"-4.0.0.1", "255.255.255.0", "0.0.0.0", "0.0.0.255"},
    };
    for (auto& c : cases) {
        char net[kNetAddrSize] = "x", bc[kNetAddrSize] = "x";
        getNetAddr(c.addr, c.mask, net);
        getBroadcast(c.addr, c.mask, bc);
        EXPECT_STREQ(net, c.net) << c.addr << " " << c.mask;
        EXPECT_STREQ(bc, c.bcast) << c.addr << " " << c.mask;
    }
}

TEST(NetAddr, TextLongerThanDottedQuadGivesNothing) {
    char out[kNetAddrSize] = "x";
    getNetAddr("1111111111111111111", "255.255.255.0", out);
    EXPECT_STREQ(out, "");
    // Refilled so that the empty text has to come from the second call. Here the mask is too long:
    // 19 characters, where a dotted quad has 15 at most.
    std::strcpy(out, "x");
    getBroadcast("10.0.0.1", "255.255.255.255.255", out);
    EXPECT_STREQ(out, "");
}

TEST(NetAddr, FillsTheFieldsOfStaticPositionsWithAnAddress) {
    struct {
        const char* mode;
        const char* addr;
        const char* net;     // network[1] afterwards ("old" when left alone)
        const char* bcast;
    } cases[] = {
        {"static", "10.1.2.3", "10.1.0.0", "10.1.255.255"},
        {"static", "", "old", "old"},      // position without address
        {"dhcp", "10.1.2.3", "old", "old"},
        {"", "10.1.2.3", "old", "old"},    // no IPv4 mode
    };
    for (auto& c : cases) {
        InterfaceSettings e {};
        std::snprintf(e.bootproto, sizeof e.bootproto, "%s", c.mode);
        std::strcpy(e.network[1], "old");
        std::strcpy(e.broadcast[1], "old");
        fillNetwork(e, 1, c.addr, "255.255.0.0");
        EXPECT_STREQ(e.network[1], c.net) << c.mode << " " << c.addr;
        EXPECT_STREQ(e.broadcast[1], c.bcast) << c.mode << " " << c.addr;
        EXPECT_STREQ(e.network[0], "") << "other positions stay as they are";
    }
}
