/*
 * Feeds made-up "ip addr show" listings to the parser and compares the resulting interface list,
 * then checks the MAC and IPv4 validators on their own. The builders each produce one piece of a
 * listing, tests join them with +, and check() parses the text and compares the entries in order.
 * No real interface is queried, so the results do not depend on the machine.
 */
#include "nic_inventory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lanthorn;

namespace {

std::string header(int idx, const std::string& name) {
    return std::to_string(idx) + ": " + name +
           ": <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc noqueue state UP group default qlen 1000\n";
}
std::string ether(const std::string& mac) { return "    link/ether " + mac + " brd ff:ff:ff:ff:ff:ff\n"; }
// The brd address is the same for any cidr and must not be taken as an address of the interface.
// The valid_lft line is one the parser has to pass over.
std::string inet(const std::string& cidr, const std::string& dev) {
    return "    inet " + cidr + " brd 10.255.255.255 scope global " + dev + "\n"
           "       valid_lft forever preferred_lft forever\n";
}
// "inet6" also starts with "inet", so the parser has to tell the two words apart.
std::string inet6(const std::string& cidr) {
    return "    inet6 " + cidr + " scope link \n       valid_lft forever preferred_lft forever\n";
}
const std::string kLoopback =
    "1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN group default qlen 1000\n"
    "    link/loopback 00:00:00:00:00:00 brd 00:00:00:00:00:00\n"
    "    inet 127.0.0.1/8 scope host lo\n       valid_lft forever preferred_lft forever\n"
    "    inet6 ::1/128 scope host \n       valid_lft forever preferred_lft forever\n";

// Addresses are expected in listing order and without the prefix length.
struct Expected {
    std::string name;
    std::string mac;
    std::vector<std::string> addrs;
};

struct InvCase {
    const char* what;
    std::string output;
    std::vector<Expected> expect;
};

void check(const InvCase& c) {
    NicList list;
    ASSERT_EQ(0, parseIpAddrShow(c.output, list)) << c.what;
    // A failed ASSERT leaves only this function, so the remaining cases still run. Equal sizes are
    // required before the loop advances the iterator once per expected entry.
    ASSERT_EQ(c.expect.size(), list.size()) << c.what;
    auto it = list.begin();
    for (const auto& e : c.expect) {
        EXPECT_EQ(e.name, it->devName) << c.what;
        EXPECT_EQ(e.mac, it->macAddr) << c.what;
        ASSERT_EQ(e.addrs.size(), it->ipCount) << c.what;
        for (std::size_t i = 0; i < e.addrs.size(); ++i) EXPECT_EQ(e.addrs[i], it->ipAddr[i]) << c.what;
        // Slots beyond ipCount must be empty, and a parsed entry carries no socket and no server
        // yet.
        for (std::size_t i = e.addrs.size(); i < kMaxIpPerNic; ++i) EXPECT_TRUE(it->ipAddr[i].empty()) << c.what;
        for (int fd : it->sockFd) EXPECT_EQ(-1, fd);
        EXPECT_EQ(0, it->sockCount);
        EXPECT_TRUE(it->servList.empty());
        ++it;
    }
}

}  // namespace

TEST(NicInventory, Cases) {
    std::string twenty = header(2, "eth0") + ether("52:54:00:00:00:01");
    std::vector<std::string> first16;
    // Twenty addresses go into the listing, but only the first sixteen are expected; the surplus
    // is dropped without an error.
    for (int i = 1; i <= 20; ++i) {
        twenty += inet("10.0.0." + std::to_string(i) + "/24", "eth0");
        if (i <= 16) first16.push_back("10.0.0." + std::to_string(i));
    }
    // An interface is listed only with a valid MAC and at least one usable address. Dropping eth9
    // must not hand its address to a neighbour, and one unusable address does not cost eth0 its
    // other one. The order is that of the listing, so eth1 comes before eth0, and "@if8" is not
    // part of the name.
    const std::vector<InvCase> cases = {
        {"inet6 is ignored",
         kLoopback + header(2, "eth0") + ether("00:16:3e:aa:bb:cc") + inet("192.168.1.5/24", "eth0") +
             inet6("fe80::216:3eff:feaa:bbcc/64"),
         {{"eth0", "00:16:3e:aa:bb:cc", {"192.168.1.5"}}}},
        {"127.0.0.1 is not usable", header(2, "eth0") + ether("00:16:3e:aa:bb:cc") + inet("127.0.0.1/8", "eth0"), {}},
        {"no inet line", header(2, "eth0") + ether("00:16:3e:aa:bb:cc") + inet6("fe80::1/64"), {}},
        {"twenty addresses keep sixteen", twenty, {{"eth0", "52:54:00:00:00:01", first16}}},
        {"all-zero MAC left out", header(2, "eth0") + ether("00:00:00:00:00:00") + inet("10.0.0.2/24", "eth0"), {}},
        {"dashed MAC left out", header(2, "eth0") + ether("00-16-3e-aa-bb-cc") + inet("10.0.0.2/24", "eth0"), {}},
        {"order of listing, unusable ones skipped, 255.255.255.255 dropped",
         header(2, "eth1") + ether("52:54:00:00:00:02") + inet("10.1.0.2/24", "eth1") + header(3, "eth9") +
             ether("00:00:00:00:00:00") + inet("10.9.0.2/24", "eth9") + header(4, "eth0") + ether("52:54:00:00:00:01") +
             inet("255.255.255.255/32", "eth0") + inet("10.0.0.2/24", "eth0"),
         {{"eth1", "52:54:00:00:00:02", {"10.1.0.2"}}, {"eth0", "52:54:00:00:00:01", {"10.0.0.2"}}}},
        {"veth listed with its peer index",
         header(7, "eth0@if8") + ether("52:54:00:00:00:01") + "    link-netnsid 0\n" + inet("10.0.0.2/24", "eth0"),
         {{"eth0", "52:54:00:00:00:01", {"10.0.0.2"}}}},
        {"upper-case MAC kept as listed",
         header(2, "eth0") + ether("52:54:00:AB:CD:EF") + inet("10.0.0.2/24", "eth0"),
         {{"eth0", "52:54:00:AB:CD:EF", {"10.0.0.2"}}}},
    };
    for (const auto& c : cases) check(c);
}

TEST(NicInventory, OverlongLinesAreReadInPieces) {
    // A header line far longer than the line limit must not confuse the parse.
    std::string longHeader = "2: eth0: <BROADCAST" + std::string(600, ',') + ">\n";
    InvCase c{"long header", longHeader + ether("52:54:00:00:00:01") + inet("10.0.0.2/24", "eth0"),
              {{"eth0", "52:54:00:00:00:01", {"10.0.0.2"}}}};
    check(c);
}

TEST(NicInventory, LongInterfaceNameIsCut) {
    std::string name(40, 'n');
    NicList list;
    // The inet line names the device "x", yet its address goes to the interface above it: position
    // decides, not the name.
    ASSERT_EQ(0, parseIpAddrShow(header(2, name) + ether("52:54:00:00:00:01") + inet("10.0.0.2/24", "x"), list));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(std::string(kDevNameMax, 'n'), list.front().devName);
}

TEST(NicInventory, MacCheck) {
    // 102 stands for a wrong length, 103 for a wrong separator or a character that is not a hex
    // digit, 104 for all zeros. Length is judged first, so the empty string gives 102.
    const std::vector<std::pair<const char*, int>> cases = {
        {"00:16:3e:aa:bb:cc", 0},  {"00:16:3E:AA:BB:CC", 0}, {"00:16:3e:aa:bb", 102}, {"00:16:3e:aa:bb:cc:", 102},
        {"00-16-3e-aa-bb-cc", 103}, {"00:16:3g:aa:bb:cc", 103}, {"00:00:00:00:00:00", 104}, {"", 102},
    };
    for (auto [text, want] : cases) EXPECT_EQ(want, QpChkMacAddress(text)) << text;
    EXPECT_EQ(101, QpChkMacAddress(nullptr));
}

TEST(NicInventory, Ipv4Check) {
    struct C {
        const char* in;
        int rc;
        const char* canonical;
    };
    const std::vector<C> cases = {
        {"10.0.0.2", 0, "10.0.0.2"},   {"010.000.000.002", 0, "8.0.0.2"}, {"10.1", 0, "10.0.0.1"},
        {"127.0.0.1", -2, nullptr},    {"255.255.255.255", -2, nullptr},  {"127.0.0.2", 0, "127.0.0.2"},
        {"not-an-address", -1, nullptr}, {"", -1, nullptr},
    };
    for (const auto& c : cases) {
        // A copy, since QpChkIPv4 changes the string it is given.
        std::string t = c.in;
        std::uint32_t a = 0;
        EXPECT_EQ(c.rc, QpChkIPv4(t, &a)) << c.in;
        if (c.canonical) {
            EXPECT_EQ(c.canonical, t) << c.in;
        }
    }
}
