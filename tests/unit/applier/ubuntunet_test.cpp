/*
 * Checks the stanzas written for Ubuntu interfaces and the place where a nameserver line enters an
 * existing interfaces text. Table rows become settings through entry(), and one run appends all
 * its interfaces to a single string, which is compared whole, blank lines included. The global
 * gGatewayUbuntu carries from one interface to the next whether a gateway line was already
 * written, so each stanza test sets it before its first call. The nameserver test is independent
 * of that state and feeds its input from a stream through insert().
 */
#include "applier/dnsubuntu.h"
#include "applier/settings.h"
#include "applier/ubuntunet.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Compact form of one table row. The three vectors may be shorter than four entries, and a
// position that is not given stays an empty string in the settings.
struct Nic {
    const char* dev;
    const char* bootproto;
    std::vector<const char*> addr, mask, gateway;   // positions 0..3
    const char* hostname = "";
};

InterfaceSettings entry(const Nic& n) {
    // The zeroed start matters: put() leaves a slot alone when the row has no value for it, and
    // that slot must then read as an empty string.
    InterfaceSettings e {};
    std::snprintf(e.devname, sizeof e.devname, "%s", n.dev);
    std::snprintf(e.bootproto, sizeof e.bootproto, "%s", n.bootproto);
    std::snprintf(e.hostname, sizeof e.hostname, "%s", n.hostname);
    // The value goes through a "%s" format, so a percent sign in a row arrives as plain text, and
    // a value longer than its slot is cut instead of overrunning it.
    auto put = [](char* slot, std::size_t size, const std::vector<const char*>& v, std::size_t k) {
        if (k < v.size()) std::snprintf(slot, size, "%s", v[k]);
    };
    put(e.ipaddr, sizeof e.ipaddr, n.addr, 0);
    put(e.mask, sizeof e.mask, n.mask, 0);
    put(e.gateway, sizeof e.gateway, n.gateway, 0);
    // Position 0 is the main address and went to the plain fields above. Positions 1 to 3 go to
    // the alias arrays one index lower, so addr[1] lands in ipaddr_mlt[0] and is expected in the
    // output as eth0:0.
    for (std::size_t k = 1; k < 4; ++k) {
        put(e.ipaddr_mlt[k - 1], kAddrSize, n.addr, k);
        put(e.mask_mlt[k - 1], kAddrSize, n.mask, k);
        put(e.gateway_mlt[k - 1], kGatewaySize, n.gateway, k);
    }
    return e;
}

const char* kStatic0 =
    "\nauto eth0\niface eth0 inet static\naddress 192.168.10.5\nnetwork 192.168.10.0\nnetmask 255.255.255.0\n"
    "broadcast 192.168.10.255\n";

TEST(UbuntuStanzas, Table) {
    struct {
        const char* what;
        std::vector<Nic> nics;     // written in this order, one run
        std::string text;
    } cases[] = {
        {"static with an alias: the first gateway only",
         {{"eth0", "static", {"192.168.10.5", "172.16.5.4"}, {"255.255.255.0", "255.255.240.0"},
           {"192.168.10.1", "172.16.0.1"}}},
         std::string(kStatic0) + "gateway 192.168.10.1\n\n" +
             "\nauto eth0:0\niface eth0:0 inet static\naddress 172.16.5.4\nnetwork 172.16.0.0\n"
             "netmask 255.255.240.0\nbroadcast 172.16.15.255\n\n"},
        {"two static interfaces: one gateway line in the run",
         {{"eth0", "static", {"192.168.10.5"}, {"255.255.255.0"}, {"192.168.10.1"}},
          {"eth1", "static", {"10.1.0.5"}, {"255.255.0.0"}, {"10.1.0.1"}}},
         std::string(kStatic0) + "gateway 192.168.10.1\n\n" +
             "\nauto eth1\niface eth1 inet static\naddress 10.1.0.5\nnetwork 10.1.0.0\nnetmask 255.255.0.0\n"
             "broadcast 10.1.255.255\n\n"},
        {"gateway only on the second alias",
         {{"eth0", "static", {"192.168.10.5", "192.168.10.6", "10.0.0.9"},
           {"255.255.255.0", "255.255.255.0", "255.0.0.0"}, {"", "", "10.0.0.1"}}},
         std::string(kStatic0) + "\n" +
             "\nauto eth0:0\niface eth0:0 inet static\naddress 192.168.10.6\nnetwork 192.168.10.0\n"
             "netmask 255.255.255.0\nbroadcast 192.168.10.255\n\n" +
             "\nauto eth0:1\niface eth0:1 inet static\naddress 10.0.0.9\nnetwork 10.0.0.0\nnetmask 255.0.0.0\n"
             "broadcast 10.255.255.255\ngateway 10.0.0.1\n\n"},
        {"dhcp with aliases: no network or broadcast, aliases end at the first gap",
         {{"ens3", "dhcp", {"10.0.0.2", "10.0.0.3", "", "10.0.0.5"}, {"255.0.0.0", "255.255.0.0"}, {"10.0.0.1"},
           "web01"}},
         "\nauto ens3\niface ens3 inet dhcp\nhostname web01\n\n"
         "\nauto ens3:0\niface ens3:0 inet static\naddress 10.0.0.3\nnetmask 255.255.0.0\n\n"},
        {"control characters: the value is refused and counts as not set",
         {{"eth0", "dhcp", {"", "10.0.0.3\n  up touch /x", "10.0.0.4"}, {"", "255.0.0.0"}, {}, "web\r01"},
          {"eth1", "static", {"10.1.0.5"}, {"255.255.0.0\t"}, {"10.1.0.1\r"}},
          {"eth2", "static", {"10.2.0.5"}, {"255.255.0.0"}, {"10.2.0.1"}}},
         "\nauto eth0\niface eth0 inet dhcp\n\n"
         "\nauto eth1\niface eth1 inet static\naddress 10.1.0.5\nnetwork 0.0.0.0\nbroadcast 255.255.255.255\n\n"
         "\nauto eth2\niface eth2 inet static\naddress 10.2.0.5\nnetwork 10.2.0.0\nnetmask 255.255.0.0\n"
         "broadcast 10.2.255.255\ngateway 10.2.0.1\n\n"},
        {"percent signs are written as they are",
         {{"eth0", "dhcp", {}, {}, {}, "%s%n"}}, "\nauto eth0\niface eth0 inet dhcp\nhostname %s%n\n\n"},
    };
    for (auto& c : cases) {
        // Reset for each row, not for each interface. Without it the first row's gateway would
        // suppress the gateway lines of later rows, and resetting inside the inner loop would hide
        // the rule of one gateway per run.
        gGatewayUbuntu = 0;
        std::string text;
        for (const Nic& n : c.nics) {
            InterfaceSettings e = entry(n);
            UBUNTU_applyNetwork_ToFile(text, e);
        }
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(UbuntuStanzas, FillsNetworkAndBroadcastOfStaticEntries) {
    gGatewayUbuntu = 1;   // a gateway was written before: none more
    InterfaceSettings e = entry({"eth0", "static", {"192.168.10.5", "172.16.5.4"}, {"255.255.255.0", "255.255.240.0"},
                                 {"192.168.10.1"}});
    std::string text;
    UBUNTU_applyNetwork_ToFile(text, e);
    EXPECT_STREQ(e.network[0], "192.168.10.0");
    EXPECT_STREQ(e.broadcast[1], "172.16.15.255");
    EXPECT_EQ(text.find("gateway"), std::string::npos);
}

// An empty text comes from an empty temporary file because fmemopen may refuse a length of zero.
// The const_cast is acceptable since the stream is opened for reading only.
std::string insert(const std::string& file) {
    std::FILE* f = file.empty() ? std::tmpfile() : fmemopen(const_cast<char*>(file.data()), file.size(), "r");
    std::string out;
    insertNameservers(f, "dns-nameservers 10.0.0.53", out);
    std::fclose(f);
    return out;
}

// An existing loopback iface line gets the nameserver line directly below it. Otherwise a loopback
// stanza is added after the leading comments, blank lines and an auto lo that follows them; the
// first other line ends that leading part.
TEST(UbuntuNameservers, InsertionPoint) {
    const std::string dns = "dns-nameservers 10.0.0.53\n";
    const std::string lo = "iface lo inet loopback\n";
    // With the hash sign and the newline this line has 602 characters. The insertion has to come
    // after all of it, however many reads the line takes.
    const std::string longComment = "#" + std::string(600, 'x') + "\n";
    struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"two comments and auto lo, no loopback stanza", "# a\n# b\nauto lo\nauto eth0\niface eth0 inet dhcp\n",
         "# a\n# b\nauto lo\n" + lo + dns + "auto eth0\niface eth0 inet dhcp\n"},
        {"loopback stanza after eth0", "auto eth0\niface eth0 inet dhcp\n\nauto lo\niface lo inet loopback\n",
         "auto eth0\niface eth0 inet dhcp\n\nauto lo\n" + lo + dns},
        {"loopback stanza with options: right after its iface line",
         "auto lo\niface  lo\tinet loopback\n  up true\n", "auto lo\niface  lo\tinet loopback\n" + dns + "  up true\n"},
        {"no loopback at all: at the top", "auto eth0\niface eth0 inet dhcp\n",
         lo + dns + "auto eth0\niface eth0 inet dhcp\n"},
        {"blank lines between leading comments change nothing", "# a\n\n  \n# b\nauto eth0\n",
         "# a\n\n  \n# b\n" + lo + dns + "auto eth0\n"},
        {"a comment after auto lo is not leading", "auto lo\n# c\nauto eth0\n", "auto lo\n" + lo + dns + "# c\nauto eth0\n"},
        {"a second auto lo does not move it", "# a\nauto eth0\nauto lo\n", "# a\n" + lo + dns + "auto eth0\nauto lo\n"},
        {"empty file", "", lo + dns},
        {"last line without newline", "# only", "# only\n" + lo + dns},
        {"a long leading comment is never split", longComment + "auto eth0\n", longComment + lo + dns + "auto eth0\n"},
        {"percent signs are copied", "# 100%s\nauto lo\n", "# 100%s\nauto lo\n" + lo + dns},
    };
    for (auto& c : cases) EXPECT_EQ(insert(c.in), c.out) << c.what;
}

}  // namespace
