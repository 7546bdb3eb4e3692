#include "applier/frame.h"
#include "applier/repkinds.h"
#include "applier/repparse.h"
#include "applier/settings.h"
#include "applier/writers.h"
#include "common/ostype.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The log of one refusal pass over the settings that `rep` stores.
std::string refuse(const std::string& rep, const KindRules& rules) {
    clearSettings();
    std::string extra;
    std::size_t pos = 0;
    while (pos < rep.size()) {
        std::size_t nl = rep.find('\n', pos);
        parseRepLine(rep.substr(pos, nl - pos), extra);
        pos = nl == std::string::npos ? rep.size() : nl + 1;
    }
    std::FILE* log = std::tmpfile();
    std::FILE* saved = gLogFp;
    gLogFp = log;
    refuseUnfitValues(rules);
    gLogFp = saved;
    std::string text;
    std::rewind(log);
    char buf[512];
    while (std::fgets(buf, sizeof buf, log)) text += buf;
    std::fclose(log);
    return text;
}

// Every writer set: which value each setting keeps and which line is logged.
TEST(RepKinds, RefusedWholePerWriter) {
    struct Case {
        const char* rep;
        const char* field;   // what remains of the value
        const char* logged;  // "" when nothing is refused
    };
    auto field = [](const std::string& name) -> std::string {
        if (name == "ipaddr0") return gIf[0].ipaddr;
        if (name == "mask0") return gIf[0].mask;
        if (name == "gateway0") return gIf[0].gateway;
        if (name == "gwmlt0.2") return gIf[0].gateway_mlt[1];
        if (name == "ipmlt0.1") return gIf[0].ipaddr_mlt[0];
        if (name == "maskmlt0.2") return gIf[0].mask_mlt[1];
        if (name == "host3") return gIf[3].hostname;
        if (name == "ip6_0") return gIf[0].ipaddr_ipv6;
        if (name == "gw6_0") return gIf[0].gateway_ipv6;
        if (name == "ip6mlt0.1") return gIf[0].ipaddr_mlt_ipv6[0];
        if (name == "dns6_2") return gIf[2].dns_ipv6;
        if (name == "dns1") return gDns1;
        if (name == "dns3") return gDns3;
        if (name == "compname") return gCompname;
        return "?";
    };
    const int oses[] = {OS_RHEL, OS_SUSE, OS_RHEL7, OS_SUSE12, OS_UBUNTU, OS_RHEL8, OS_RHEL9};
    for (int os : oses) {
        const bool prefix = writersFor(os)->prefixMask;
        const bool routes = writersFor(os)->routeLines;
        const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
            {"ipaddr[0]=192.0.2.10", {"ipaddr0", ""}},
            {"ipaddr[0]=10.20.0.300", {"ipaddr0", "ipaddr[0] is not a dotted IPv4 address"}},
            {"gateway[0]=10.9.8.1;touch /tmp/PWNED",
             {"gateway0", routes ? "gateway[0] is not a route line of plain words"
                                 : "gateway[0] is not a dotted IPv4 address"}},
            {"gateway[0]=banana", {"gateway0", routes ? "gateway[0] is not a dotted IPv4 address or a route line"
                                                      : "gateway[0] is not a dotted IPv4 address"}},
            // SUSE route lines: the route writer judges the words, the line stays plain words
            {"gateway[0]=10.2.0.0 192.0.2.254 255.255.0.0 eth metric 5",
             {"gateway0", routes ? "" : "gateway[0] is not a dotted IPv4 address"}},
            {"gateway[0]=10.2.0.0 192.0.2.254 255.255.0.0 eth;id",
             {"gateway0", routes ? "gateway[0] is not a route line of plain words"
                                 : "gateway[0] is not a dotted IPv4 address"}},
            {"gateway_mlt[0]=,10.0.0.1 $x",
             {"gwmlt0.2", routes ? "gateway_mlt[0] (item 2) is not a route line of plain words"
                                 : "gateway_mlt[0] (item 2) is not a dotted IPv4 address"}},
            {"ipaddr_mlt[0]=10.0.0.1`id`", {"ipmlt0.1", "ipaddr_mlt[0] (item 1) is not a dotted IPv4 address"}},
            {"mask[0]=255.255.255.0", {"mask0", ""}},
            {"mask[0]=255.255.0.255",
             {"mask0", prefix ? "mask[0] is not a contiguous dotted IPv4 netmask" : ""}},
            {"mask[0]=24", {"mask0", prefix ? "mask[0] is not a contiguous dotted IPv4 netmask"
                                             : "mask[0] is not a dotted IPv4 netmask"}},
            {"mask_mlt[0]=255.255.0.0,255.0.0.0$(id)",
             {"maskmlt0.2", prefix ? "mask_mlt[0] (item 2) is not a contiguous dotted IPv4 netmask"
                                   : "mask_mlt[0] (item 2) is not a dotted IPv4 netmask"}},
            {"hostname[3]=web-01.example.com", {"host3", ""}},
            {"hostname[3]=web;reboot", {"host3", "hostname[3] is not a host name of RFC 1123 labels"}},
            {"ipaddr_ipv6[0]=2001:db8::10", {"ip6_0", ""}},
            {"ipaddr_ipv6[0]=2001:db8::10;id", {"ip6_0", "ipaddr_ipv6[0] is not an IPv6 address"}},
            {"gateway_ipv6[0]=fe80::1 dev eth0", {"gw6_0", "gateway_ipv6[0] is not an IPv6 address"}},
            {"ipaddr_mlt_ipv6[0]=10.0.0.1", {"ip6mlt0.1", "ipaddr_mlt_ipv6[0] (item 1) is not an IPv6 address"}},
            {"dns_ipv6[2]=nameserver", {"dns6_2", "dns_ipv6[2] is not an IPv6 address"}},
            {"dns1=192.0.2.53", {"dns1", ""}},
            {"dns1=fe80::53", {"dns1", ""}},   // the DNS writers skip an IPv6 server themselves
            {"dns1=ns1.example.com", {"dns1", "dns1 is not an IPv4 or IPv6 address"}},
            {"dns3=1.2.3.4;id", {"dns3", "dns3 is not an IPv4 or IPv6 address"}},
            {"compname=web01", {"compname", ""}},
            {"compname=web_01", {"compname", "compname is not a host name of RFC 1123 labels"}},
        };
        for (const auto& [rep, want] : cases) {
            const auto& [name, logged] = want;
            const std::string log = refuse(rep + "\n", KindRules {prefix, routes});
            const std::string value = rep.substr(rep.find('=') + 1);
            SCOPED_TRACE("os " + std::to_string(os) + ": " + rep);
            if (logged.empty()) {
                EXPECT_EQ(log, "");
                EXPECT_NE(field(name), "");
            } else {
                EXPECT_NE(log.find("Error: rep value " + logged + "; it is refused.\n"), std::string::npos) << log;
                EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
                EXPECT_EQ(field(name), "");
            }
        }
    }
}

// A refused value leaves the other items of its list and the other keys alone.
TEST(RepKinds, OnlyTheUnfitValueGoes) {
    refuse("ipaddr[1]=10.0.0.5\nmask[1]=255.255.255.0\ngateway[1]=10.0.0.1|id\n"
           "gateway_mlt[1]=10.0.0.254,bad,10.0.2.254\ndns1=10.0.0.53\ndns2=x\n",
           KindRules {true, false});
    EXPECT_STREQ(gIf[1].ipaddr, "10.0.0.5");
    EXPECT_STREQ(gIf[1].mask, "255.255.255.0");
    EXPECT_STREQ(gIf[1].gateway, "");
    EXPECT_STREQ(gIf[1].gateway_mlt[0], "10.0.0.254");
    EXPECT_STREQ(gIf[1].gateway_mlt[1], "");
    EXPECT_STREQ(gIf[1].gateway_mlt[2], "10.0.2.254");
    EXPECT_STREQ(gDns1, "10.0.0.53");
    EXPECT_STREQ(gDns2, "");
}

TEST(RepKinds, RulesOfTheWriters) {
    EXPECT_TRUE(writersFor(OS_RHEL9)->prefixMask);
    EXPECT_TRUE(writersFor(OS_UBUNTU)->prefixMask);
    EXPECT_FALSE(writersFor(OS_RHEL7)->prefixMask);
    EXPECT_FALSE(writersFor(OS_SUSE12)->prefixMask);
    EXPECT_TRUE(writersFor(OS_SUSE)->routeLines);
    EXPECT_TRUE(writersFor(OS_SUSE12)->routeLines);
    EXPECT_FALSE(writersFor(OS_UBUNTU)->routeLines);
}

}  // namespace
