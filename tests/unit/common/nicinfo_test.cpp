/*
 * Checks how the network inventory is built from text and small files instead of the live machine.
 * A canned address listing is parsed into a device table, and then the bond, slave and type passes
 * refine that table in this order, reading directories that the fixture creates under /tmp. The
 * directories reach the code through global pointers, so these tests can't run in parallel
 * threads. Profile lookup, argument checks and table insertion are tested apart from that chain.
 */
#include "common/nicinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ip addr show of a machine with a bond whose slaves are listed in reverse order.
const char* kIpOutput =
    "1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN\n"
    "    link/loopback 00:00:00:00:00:00 brd 00:00:00:00:00:00\n"
    "2: eth0: <BROADCAST,MULTICAST,SLAVE,UP> mtu 1500 qdisc pfifo_fast master bond0\n"
    "    link/ether 52:54:00:00:00:01 brd ff:ff:ff:ff:ff:ff\n"
    "3: eth1: <BROADCAST,MULTICAST,SLAVE,UP> mtu 1500 qdisc pfifo_fast master bond0\n"
    "    link/ether 52:54:00:00:00:02 brd ff:ff:ff:ff:ff:ff\n"
    "4: eth2: <BROADCAST,MULTICAST,UP> mtu 1500\n"
    "    link/ether 52:54:00:00:00:03 brd ff:ff:ff:ff:ff:ff\n"
    "    inet 10.0.0.2/24 scope global eth2\n"
    "4: eth2: <BROADCAST,MULTICAST,UP> mtu 1500\n"
    "    link/ether 52:54:00:00:00:03 brd ff:ff:ff:ff:ff:ff\n"
    "5: bond0: <BROADCAST,MULTICAST,MASTER,UP> mtu 1500\n"
    "    link/ether 52:54:00:00:00:01 brd ff:ff:ff:ff:ff:ff\n"
    "6: eth3.10@eth3: <BROADCAST,MULTICAST> mtu 1500\n"
    "    link/ether 52:54:00:00:00:04 brd ff:ff:ff:ff:ff:ff\n"
    "7: averyveryverylongname0: <BROADCAST> mtu 1500\n"
    "    link/ether 52:54:00:00:00:05 brd ff:ff:ff:ff:ff:ff\n";

// Gives each test a fresh directory tree and points the three global directory settings at it.
// Tests add only the files they need with put; a directory without files stands for a machine
// without bonds or configuration.
class Inventory : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/nicinfo_testXXXXXX";
        dir_ = ::mkdtemp(tmpl);
        fs::create_directories(dir_ + "/bonding");
        fs::create_directories(dir_ + "/scripts");
        fs::create_directories(dir_ + "/suse");
        // The path is stored in a member before c_str() is taken, because the global keeps only
        // the pointer. The buffer of a temporary string would be gone by the end of the statement.
        gProcBondingDir = (bonding_ = dir_ + "/bonding").c_str();
        gIfcfgDir = (scripts_ = dir_ + "/scripts").c_str();
        gSuseIfcfgDir = (suse_ = dir_ + "/suse").c_str();
    }
    void TearDown() override { fs::remove_all(dir_); }
    void put(const std::string& rel, const std::string& text) {
        std::ofstream(dir_ + "/" + rel) << text;
    }
    // Works in two passes: count the device lines, then parse into that many zeroed slots. The
    // count is an upper bound, since lo and the repeated eth2 are counted but get no entry: 8
    // slots, 6 of them filled, and the last two keep empty names.
    std::vector<DevEntry> table(bool withMac) {
        int n = countDevLines(kIpOutput);
        std::vector<DevEntry> t(static_cast<std::size_t>(n), DevEntry{});
        parseIpAddrShow(t.data(), n, kIpOutput, withMac);
        return t;
    }
    std::string dir_, bonding_, scripts_, suse_;
};

}  // namespace

TEST_F(Inventory, DeviceLinesNamesAndAddresses) {
    EXPECT_EQ(countDevLines(kIpOutput), 8);
    auto t = table(true);
    std::vector<std::string> names;
    for (auto& e : t)
        if (e.name[0]) names.push_back(e.name);
    // lo skipped, eth2 once, VLAN name kept with its @ suffix, long name cut to 15
    EXPECT_EQ(names, (std::vector<std::string>{"eth0", "eth1", "eth2", "bond0", "eth3.10@eth3",
                                               "averyveryverylo"}));
    // Index 2 is eth2 because lo takes no slot; the later tests use the same positions, 0 to 5 for
    // eth0, eth1, eth2, bond0, the VLAN and the long name.
    EXPECT_STREQ(t[2].mac, "52:54:00:00:00:03");
    // Without the MAC flag the names land in the same slots, but the address stays empty.
    auto plain = table(false);
    EXPECT_STREQ(plain[2].mac, "");
}

// Runs all three passes on one table. The slave index follows the order in the bond's status file,
// not the order of the devices, so eth1 gets 0 and eth0 gets 1.
TEST_F(Inventory, BondsSlavesInReverseOrderAndClasses) {
    // The second slave line is in lower case on purpose: eth0 is found only if the keyword is
    // matched without regard to case.
    put("bonding/bond0",
        "Bonding Mode: fault-tolerance\n\nSlave Interface: eth1\nMII Status: up\n\n"
        "slave interface: eth0\n\nSlave Interface: eth9\n");
    put("scripts/ifcfg-eth2", "DEVICE=eth2\n");
    // The file name carries the whole device name, @ suffix included, as the table holds it.
    put("suse/ifcfg-eth3.10@eth3", "x\n");
    auto t = table(false);
    int n = static_cast<int>(t.size());
    // Slaves are looked up through the bonds found before, and the type pass classifies what is
    // neither, so the order of these calls matters.
    GetDevBond(t.data(), n);
    GetDevSlave(t.data(), n);
    GetDevType(t.data(), n);
    EXPECT_EQ(t[3].type, NIC_BOND);
    EXPECT_EQ(t[1].type, NIC_SLAVE);   // eth1 listed first
    EXPECT_EQ(t[1].slaveIndex, 0);
    EXPECT_EQ(t[0].type, NIC_SLAVE);
    EXPECT_EQ(t[0].slaveIndex, 1);     // eth9 unknown: skipped, not counted
    EXPECT_STREQ(t[0].master, "bond0");
    EXPECT_EQ(t[2].type, NIC_CONFIGURED);
    EXPECT_EQ(t[4].type, NIC_CONFIGURED);  // found in the SUSE directory
    EXPECT_EQ(t[5].type, NIC_UNCONFIGURED);
}

// When the status file vanishes after the bond pass, the bond entry ends with type 0 rather than
// unconfigured, and its former slave is classified like an ordinary device.
TEST_F(Inventory, BondWithoutReadableStatusMatchesNothing) {
    put("bonding/bond0", "Slave Interface: eth0\n");
    auto t = table(false);
    int n = static_cast<int>(t.size());
    GetDevBond(t.data(), n);
    fs::remove(dir_ + "/bonding/bond0");  // gone between the two passes
    GetDevSlave(t.data(), n);
    GetDevType(t.data(), n);
    EXPECT_EQ(t[3].type, 0);
    EXPECT_EQ(t[0].type, NIC_UNCONFIGURED);
}

// Feeds a listing of profile paths, one per line, through an open stream. The listed file that
// doesn't exist stands before the one that matches eth2, so the search has to pass over it and go
// on.
TEST_F(Inventory, ProfileListingMatches) {
    put("a.nmconnection", "[connection]\nid=a\n interface-name = ETH9 \n");
    put("b.nmconnection", "[ethernet]\nmac-address=52:54:00:00:00:03\n");
    put("c.nmconnection", "[ethernet]\nmac-address=\n");
    put("ifcfg-x", "DEVICE=eth2\n");
    std::string listing = dir_ + "/a.nmconnection\n" + dir_ + "/missing\n" + dir_ + "/c.nmconnection\n" +
                          dir_ + "/b.nmconnection\n" + dir_ + "/ifcfg-x\n";
    put("listing", listing);
    std::FILE* f = std::fopen((dir_ + "/listing").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Zero initialisation matters here: eth9 and eth5 get no address and must be seen as having an
    // empty one.
    DevEntry eth2 {};
    std::strcpy(eth2.name, "eth2");
    std::strcpy(eth2.mac, "52:54:00:00:00:03");
    DevEntry eth9 {};
    std::strcpy(eth9.name, "eth9");
    DevEntry nomac {};
    std::strcpy(nomac.name, "eth5");
    char path[600];
    // eth2 is found by its MAC address in b, which has no interface-name line.
    EXPECT_EQ(GetNMConnectionFileName(f, eth2, path, sizeof path), 1);
    EXPECT_EQ(std::string(path), dir_ + "/b.nmconnection");
    EXPECT_EQ(GetNMConnectionFileName(f, eth9, path, sizeof path), 1);  // rewound, case ignored, trimmed
    EXPECT_EQ(std::string(path), dir_ + "/a.nmconnection");
    EXPECT_EQ(GetNMConnectionFileName(f, nomac, path, sizeof path), 0);  // empty mac-address never matches
    // The same stream now serves the ifcfg lookup, which matches on the DEVICE line and therefore
    // finds ifcfg-x.
    EXPECT_EQ(GetIfcfgFileName(f, eth2, path, sizeof path), 1);
    EXPECT_EQ(std::string(path), dir_ + "/ifcfg-x");
    EXPECT_EQ(GetIfcfgFileName(f, eth9, path, sizeof path), 0);
    std::fclose(f);
}

// A missing err slot has a return code of its own, as there is nowhere to put the error. The other
// refusals set err to 5, while capacity 0 or filter 0 is a valid request for nothing. The last row
// breaks several rules at once and shows that the null output is reported first.
TEST(InventoryArgs, Checks) {
    NicInfo out[2] {};
    int err = -1;
    EXPECT_EQ(IPAddrShow_GetNicInf(out, 2, nullptr, 0x0111), kNicInfNoErrSlot);
    struct {
        NicInfo* out;
        int cap;
        int filter;
        int rc;
        int err;
    } cases[] = {
        {nullptr, 2, 0x0111, kNicInfNoOut, 5},   {out, -1, 0x0111, kNicInfBadCapacity, 5},
        {out, 0, 0x0111, 0, 0},                  {out, 2, 0, 0, 0},
        {out, 2, 0x1001, kNicInfBadFilter, 5},   {out, 2, 0x2000, kNicInfBadFilter, 5},
        {nullptr, -1, 0, kNicInfNoOut, 5},
    };
    for (auto& c : cases) {
        // Reset for each row, so that a call which leaves err unset fails the comparison instead
        // of passing on an old value.
        err = -1;
        EXPECT_EQ(IPAddrShow_GetNicInf(c.out, c.cap, &err, c.filter), c.rc) << c.cap << " " << c.filter;
        EXPECT_EQ(err, c.err);
    }
    // The rows that succeed ask for no records, so even after all of them the output must still be
    // empty.
    EXPECT_STREQ(out[0].name, "");
}

// Neither the empty name nor the repeated eth0 uses up a slot, so eth1 still gets the second of
// the two. Only then is the table full for eth2.
TEST(DevInsertTable, FullTableAndDuplicates) {
    DevEntry t[2] {};
    DevInsert(t, 2, "eth0", "");
    DevInsert(t, 2, "", "");
    DevInsert(t, 2, "eth0", "");
    DevInsert(t, 2, "eth1", "aa");
    DevInsert(t, 2, "eth2", "");  // no room: dropped
    EXPECT_STREQ(t[0].name, "eth0");
    EXPECT_STREQ(t[1].name, "eth1");
    EXPECT_STREQ(t[1].mac, "aa");
}
