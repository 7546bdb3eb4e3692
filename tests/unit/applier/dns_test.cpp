#include "applier/dns.h"

#include <gtest/gtest.h>
#include <string>

TEST(NetworkManagerDnsMode, FirstKnownModeWins) {
    struct {
        const char* config;
        const char* mode;
    } cases[] = {
        {"[main]\nplugins=ifcfg-rh\n", "default"},               // no dns setting at all
        {"[main]\ndns=default\n", "default"},
        {"[main]\ndns=dnsmasq\n", "dnsmasq"},
        {"[main]\ndns=systemd-resolved\n", "systemd-resolved"},
        {"[main]\ndns=unbound\n# dns=none\n", "none"},            // searched in this order, lines anywhere
        {"[main]\ndns=something-else\n", ""},                     // not handled
        {"[main]\nmdns=yes\n", ""},                               // "dns=" found inside another key
        {"", "default"},                                          // NetworkManager gave nothing
    };
    for (auto& c : cases) EXPECT_STREQ(nmDnsMode(c.config), c.mode) << c.config;
}
