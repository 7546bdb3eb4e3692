#include "sysutil/valuekind.h"

#include <gtest/gtest.h>
#include <string>

using namespace sysutil;

namespace {

struct Case {
    std::string text;
    bool ipv4, mask, ipv6, host;
};

TEST(ValueKind, Table) {
    const std::string label63(kHostLabelMax, 'a');
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    const Case cases[] = {
        // text                         ipv4   mask   ipv6   host (all-digit labels are labels)
        {"192.0.2.10",                   true,  false, false, true},
        {"0.0.0.0",                      true,  true,  false, true},
        {"255.255.255.255",              true,  true,  false, true},
        {"255.255.255.0",                true,  true,  false, true},
        {"255.255.240.0",                true,  true,  false, true},
        {"128.0.0.0",                    true,  true,  false, true},
        {"255.0.255.0",                  true,  false, false, true},
        {"255.255.0.255",                true,  false, false, true},
        {"0.255.255.255",                true,  false, false, true},
        {"10.20.0.300",                  false, false, false, true},
        {"10.20.0",                      false, false, false, true},
        {"10.20.0.1.5",                  false, false, false, true},
        {"10.20.0.1.",                   false, false, false, false},
        {".10.20.0.1",                   false, false, false, false},
        {"10..0.1",                      false, false, false, false},
        {"1000.0.0.1",                   false, false, false, true},
        {"10.9.8.1;touch /tmp/PWNED",    false, false, false, false},
        {"10.9.8.1 ",                    false, false, false, false},
        {"10.9.8.1\n",                   false, false, false, false},
        {"+1.2.3.4",                     false, false, false, false},
        {"",                             false, false, false, false},
        {"2001:db8::10",                 false, false, true,  false},
        {"::",                           false, false, true,  false},
        {"::ffff:192.0.2.1",             false, false, true,  false},
        {"fe80::1%eth0",                 false, false, false, false},
        {"2001:db8::10/64",              false, false, false, false},
        {"2001:db8:::10",                false, false, false, false},
        {std::string("2001:db8::1\0x", 13), false, false, false, false},
        {"web01",                        false, false, false, true},
        {"web-01.example.com",           false, false, false, true},
        {"1host",                        false, false, false, true},
        {"-web",                         false, false, false, false},
        {"web-",                         false, false, false, false},
        {"web..example",                 false, false, false, false},
        {"web.",                         false, false, false, false},
        {"web_01",                       false, false, false, false},
        {"web 01",                       false, false, false, false},
        {"web$(id)",                     false, false, false, false},
        {"web;touch /tmp/x",             false, false, false, false},
        {label63,                        false, false, false, true},
        {label63 + "a",                  false, false, false, false},
        {name253,                        false, false, false, true},
        {name253 + "b",                  false, false, false, false},
    };
    ASSERT_EQ(name253.size(), kHostnameTextMax);
    for (const Case& c : cases) {
        EXPECT_EQ(isDottedIpv4(c.text), c.ipv4) << c.text;
        EXPECT_EQ(isContiguousNetmask(c.text), c.mask) << c.text;
        EXPECT_EQ(isIpv6Address(c.text), c.ipv6) << c.text;
        EXPECT_EQ(isHostName(c.text), c.host) << c.text;
    }
}

TEST(ValueKind, Ipv6TextLimit) {
    const std::string longest = "0000:0000:0000:0000:0000:ffff:192.168.100.200";
    ASSERT_EQ(longest.size(), kIpv6TextMax);
    EXPECT_TRUE(isIpv6Address(longest));
    EXPECT_FALSE(isIpv6Address("0" + longest));
}

}  // namespace
