/*
 * Checks how the entries of gIf are rearranged to fit the network cards found, by card order with
 * orderByNics or by eth number with orderByEth. Each test builds its cards with nic(), fills gIf
 * by hand, makes the call and reads gIf back. The fixture clears the settings first, because gIf
 * is global and would carry entries from one test into the next.
 */
#include "applier/nicorder.h"
#include "applier/settings.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace {

RealNic nic(const char* name, unsigned char last) {
    RealNic r {};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.hasMac = true;
    // Only the last byte varies, so a card made with last = 2 is the one an entry names as
    // "525400000002".
    const unsigned char mac[kHwAddrLen] = {0x52, 0x54, 0x00, 0x00, 0x00, last};
    std::memcpy(r.mac, mac, sizeof mac);
    return r;
}

class NicOrder : public ::testing::Test {
protected:
    void SetUp() override { clearSettings(); }
};

}  // namespace

TEST_F(NicOrder, ByNameWithoutMacsKeepsTheEntries) {
    RealNic nics[kNicRecords] {};
    nics[0] = nic("ens3", 1);
    nics[1] = nic("ens4", 2);
    std::strcpy(gIf[1].bootproto, "dhcp");
    ASSERT_TRUE(orderByNics(nics, 2));
    EXPECT_STREQ(gIf[0].devname, "ens3");
    EXPECT_STREQ(gIf[1].devname, "ens4");
    EXPECT_STREQ(gIf[1].bootproto, "dhcp");
}

TEST_F(NicOrder, ByNameFollowsTheMacsAndDropsAStranger) {
    RealNic nics[kNicRecords] {};
    nics[0] = nic("ens3", 1);
    nics[1] = nic("ens4", 2);
    std::strcpy(gIf[0].hostname, "first");
    std::strcpy(gIf[0].bootproto, "static");
    std::strcpy(gIf[0].macaddr_nic, "525400000002");
    std::strcpy(gIf[1].bootproto, "dhcp");
    std::strcpy(gIf[1].macaddr_nic, "525400000009");   // no such NIC
    ASSERT_TRUE(orderByNics(nics, 2));
    EXPECT_STREQ(gIf[1].devname, "ens4");
    EXPECT_STREQ(gIf[1].bootproto, "static");
    EXPECT_STREQ(gIf[0].bootproto, "");                 // the stranger's entry is gone
    EXPECT_STREQ(gIf[0].hostname, "first");             // the host name stays in the first place
}

TEST_F(NicOrder, NoAddressAtAll) {
    RealNic nics[kNicRecords] {};
    nics[0] = nic("ens3", 1);
    nics[0].hasMac = false;
    EXPECT_FALSE(orderByNics(nics, 1));
    RealNic eth[kEthSlots] {};
    EXPECT_FALSE(orderByEth(eth, 0));
}

TEST_F(NicOrder, ByEthNumberFollowsTheMacs) {
    RealNic eth[kEthSlots] {};
    eth[0] = nic("eth0", 1);
    eth[1] = nic("eth1", 2);
    std::strcpy(gIf[0].bootproto, "dhcp");
    std::strcpy(gIf[0].macaddr_nic, "525400000002");
    // This entry names no MAC and gets the place left over: entry 0 matches eth1 and moves to 1,
    // so this one moves to 0.
    std::strcpy(gIf[1].bootproto, "static");
    ASSERT_TRUE(orderByEth(eth, 2));
    EXPECT_STREQ(gIf[1].bootproto, "dhcp");
    EXPECT_STREQ(gIf[0].bootproto, "static");
}
