#include "applier/config.h"
#include "applier/settings.h"
#include "applier/suse.h"
#include "applier/susedns.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// number and isBond give the interface name that replaces the fourth word: 3 with isBond 1 makes
// "bond3", 2 with isBond 0 makes "eth2". Where ret is -1, out equals in, because a refused line
// must stay as it was.
struct RouteCase {
    const char* in;
    int number;
    int isBond;
    int ret;
    const char* out;   // the text afterwards
};

class RouteCheck : public ::testing::TestWithParam<RouteCase> {};

// Ends in a blank so that the interface word can follow directly.
const char* kRoute = "10.2.0.0 192.168.1.254 255.255.0.0 ";

}  // namespace

TEST_P(RouteCheck, AcceptsRouteLinesAndFillsInTheInterface) {
    const RouteCase& c = GetParam();
    // The line is rewritten in place and may grow, so it needs a writable buffer with room to
    // spare.
    char buf[kGatewaySize] = {};
    std::snprintf(buf, sizeof buf, "%s", c.in);
    // Captured only to keep refusal messages out of the test output; RouteCheckLength looks at the
    // text itself.
    testing::internal::CaptureStdout();
    EXPECT_EQ(SUSE_checkRouteparam(buf, c.number, c.isBond), c.ret);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(buf, c.out);
}

// An accepted line is put together anew with single blanks, and a blank follows the interface even
// when nothing comes after it, hence "eth2 " at the end.
INSTANTIATE_TEST_SUITE_P(
    Suse, RouteCheck,
    ::testing::Values(
        RouteCase {"10.2.0.0 192.168.1.254 255.255.0.0 eth", 2, 0, 0, "10.2.0.0 192.168.1.254 255.255.0.0 eth2 "},
        // the interface comes from the caller, not from the word given
        RouteCase {"10.2.0.0 192.168.1.254 255.255.0.0 bond", 2, 0, 0, "10.2.0.0 192.168.1.254 255.255.0.0 eth2 "},
        RouteCase {"10.2.0.0 192.168.1.254 255.255.0.0 ETH", 2, 0, 0, "10.2.0.0 192.168.1.254 255.255.0.0 eth2 "},
        RouteCase {"10.2.0.0 192.168.1.254 255.255.0.0 BoNd", 1, 1, 0, "10.2.0.0 192.168.1.254 255.255.0.0 bond1 "},
        RouteCase {"10.2.0.0 192.168.1.254 255.255.0.0 eth", 3, 1, 0, "10.2.0.0 192.168.1.254 255.255.0.0 bond3 "},
        // runs of blanks separate like one; the rest follows the interface
        RouteCase {"  10.2.0.0   192.168.1.254 255.255.0.0 eth metric 5", 0, 0, 0,
                   "10.2.0.0 192.168.1.254 255.255.0.0 eth0 metric 5"},
        RouteCase {"10.2.0.0 192.168.1.254 255.255.0.0 eth0", 2, 0, -1, "10.2.0.0 192.168.1.254 255.255.0.0 eth0"},
        RouteCase {"10.2.0.0 gw.example 255.255.0.0 eth", 2, 0, -1, "10.2.0.0 gw.example 255.255.0.0 eth"},
        RouteCase {"10.2.0.0 192.168.1.254 255.255.0 eth", 2, 0, -1, "10.2.0.0 192.168.1.254 255.255.0 eth"},
        RouteCase {"10.2.0.0 192.168.1.254 255.255.0.0", 2, 0, -1, "10.2.0.0 192.168.1.254 255.255.0.0"},
        // a tab is no separator
        RouteCase {"10.2.0.0\t192.168.1.254 255.255.0.0 eth", 2, 0, -1, "10.2.0.0\t192.168.1.254 255.255.0.0 eth"},
        RouteCase {"192.168.1.1", 0, 0, -1, "192.168.1.1"},
        RouteCase {"", 0, 0, -1, ""}));

TEST(RouteCheckLength, LinesBeyondTheLimitAreRefusedNeverCut) {
    // kRoute + "eth" + padding; the result gains one character ("eth" -> "eth2").
    auto line = [](std::size_t total) {
        // total must be at least the 39 characters of this start, or the subtraction below wraps
        // round to a huge count.
        std::string s = std::string(kRoute) + "eth ";
        return s + std::string(total - s.size(), 'x');
    };
    char buf[kGatewaySize];
    struct {
        std::size_t len;
        int ret;
    } cases[] = {{kRouteLineMax - 1, 0}, {kRouteLineMax, -1}, {kRouteLineMax + 1, -1}, {kGatewaySize - 1, -1}};
    // The limit holds for the result, not the input: 254 characters grow to 255 and pass, while
    // 255 would grow to 256 and are refused.
    for (const auto& c : cases) {
        const std::string in = line(c.len);
        std::snprintf(buf, sizeof buf, "%s", in.c_str());
        testing::internal::CaptureStdout();
        EXPECT_EQ(SUSE_checkRouteparam(buf, 2, 0), c.ret) << c.len;
        const std::string log = testing::internal::GetCapturedStdout();
        if (c.ret == 0) {
            EXPECT_EQ(std::strlen(buf), kRouteLineMax);
            EXPECT_EQ(log, "");
        } else {
            // Refused means untouched: neither the interface number nor a cut may show in the
            // buffer.
            EXPECT_EQ(buf, in) << c.len;
            EXPECT_NE(log.find("is refused (at most 255)"), std::string::npos) << log;
        }
    }
}

// The counterpart of SUSE_checkRouteparam: a full route line is refused here and a plain address
// there, so one gateway value can be sorted into route or default gateway by the two checks.
TEST(DefaultRouteCheck, OnlyPlainAddresses) {
    EXPECT_EQ(SUSE_checkDefaultRouteparam("192.168.1.1"), 0);
    EXPECT_EQ(SUSE_checkDefaultRouteparam("10.2.0.0 192.168.1.254 255.255.0.0 eth"), -1);
    EXPECT_EQ(SUSE_checkDefaultRouteparam("192.168.1"), -1);
    EXPECT_EQ(SUSE_checkDefaultRouteparam(""), -1);
}

TEST(SuseQuotable, RefusesWhatWouldLeaveSingleQuotes) {
    EXPECT_TRUE(suseQuotable("web01"));
    // Inside single quotes the shell takes all of these characters literally; only the single
    // quote itself ends the text. Control characters are refused besides.
    EXPECT_TRUE(suseQuotable("$(touch /x) `id` \"a\" \\ ~ *"));
    EXPECT_TRUE(suseQuotable(""));
    EXPECT_FALSE(suseQuotable("a'b"));
    EXPECT_FALSE(suseQuotable("a\nb"));
    EXPECT_FALSE(suseQuotable("a\rb"));
    EXPECT_FALSE(suseQuotable("a\tb"));
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \x escape.
    EXPECT_FALSE(suseQuotable("a\x1b" "b"));
    EXPECT_FALSE(suseQuotable("a\x7f"));
}

TEST(SuseQuoted, ValueStandsBetweenSingleQuotesAsItIs) {
    struct {
        const char* key;
        const char* value;
        const char* line;
    } cases[] = {
        {"BOOTPROTO", "static", "BOOTPROTO='static'\n"},
        {"DHCP_HOSTNAME", "", "DHCP_HOSTNAME=''\n"},
        {"IPADDR_1", "10.0.0.2", "IPADDR_1='10.0.0.2'\n"},
        // What the shell would expand elsewhere stays inert inside the quotes.
        {"DHCP_HOSTNAME", "$(id) `id` \"a\" \\ %s", "DHCP_HOSTNAME='$(id) `id` \"a\" \\ %s'\n"},
    };
    for (auto& c : cases) {
        EXPECT_TRUE(suseQuotable(c.value)) << c.value;
        EXPECT_EQ(suseQuoted(c.key, c.value), c.line) << c.value;
    }
}

namespace {

class SuseFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be an array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/suse_testXXXXXX";
        dir_ = ::mkdtemp(tmpl);
        std::snprintf(gSUSEIfDir, sizeof gSUSEIfDir, "%s", dir_.c_str());
        // These slots hold messages the writers print. Each gets its own text, so the captured
        // output shows which step ran and in what order.
        std::snprintf(gInfo[17], sizeof gInfo[17], "%s", "network done");
        std::snprintf(gInfo[21], sizeof gInfo[21], "%s", "backed up");
        std::snprintf(gInfo[31], sizeof gInfo[31], "%s", "default route written");
        clearSettings();
    }
    void TearDown() override {
        fs::remove_all(dir_);
        // The messages are global and would otherwise turn up in the output of later tests.
        for (int n : {17, 21, 31}) gInfo[n][0] = '\0';
    }
    std::string read(const std::string& name) {
        std::ifstream f(dir_ + "/" + name);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }
    // Sets four fields and leaves the rest of the entry alone; the mask is filled in for dhcp
    // entries too.
    void entry(int n, const char* proto, const char* addr, const char* gw = "") {
        std::strcpy(gIf[n].bootproto, proto);
        std::strcpy(gIf[n].ipaddr, addr);
        std::strcpy(gIf[n].mask, "255.255.255.0");
        std::strcpy(gIf[n].gateway, gw);
    }
    std::string dir_;
};

}  // namespace

TEST_F(SuseFiles, StaticNicWithExtraAddresses) {
    entry(0, "static", "192.168.1.5");
    std::strcpy(gIf[0].ipaddr_mlt[0], "10.1.0.5");
    std::strcpy(gIf[0].mask_mlt[0], "255.255.0.0");
    std::strcpy(gIf[0].ipaddr_mlt[1], "10.2.0.5");
    std::strcpy(gIf[0].ipaddr_mlt[2], "10.3.0.5");
    std::strcpy(gIf[0].ipaddr_mlt[1], "");   // the walk stops at the first empty extra slot
    std::string out;
    ASSERT_TRUE(suseNicContent(gIf[0], out));
    EXPECT_EQ(out,
              "BOOTPROTO='static'\nSTARTMODE='auto'\nNETWORK='192.168.1.0'\nBROADCAST='192.168.1.255'\n"
              "IPADDR='192.168.1.5'\nNETMASK='255.255.255.0'\nPREFIXLEN=''\nIPADDR_1='10.1.0.5'\n"
              "NETMASK_1='255.255.0.0'\nLABEL_1='1'\n");
    EXPECT_STREQ(gIf[0].network[1], "10.1.0.0");
    EXPECT_STREQ(gIf[0].broadcast[1], "10.1.255.255");
}

TEST_F(SuseFiles, DhcpNicAndHostileValues) {
    entry(1, "dhcp", "");
    std::strcpy(gIf[1].hostname, "$(touch /tmp/x) `id`");
    std::string out;
    ASSERT_TRUE(suseNicContent(gIf[1], out));
    EXPECT_EQ(out,
              "BOOTPROTO='dhcp'\nSTARTMODE='auto'\nUSERCTL='no'\nPEERDNS='no'\nTYPE='Ethernet'\n"
              "DHCP_HOSTNAME='$(touch /tmp/x) `id`'\n");
    // Nothing is derived for a dhcp entry, although entry() gave it a mask.
    EXPECT_STREQ(gIf[1].network[0], "");
    for (const char* bad : {"web'; touch /tmp/x; '", "web\r", "web\x01"}) {
        std::strcpy(gIf[1].hostname, bad);
        EXPECT_FALSE(suseNicContent(gIf[1], out));
        // At the first round out still holds the text of the call above, so a refusal has to empty
        // it and not merely return false.
        EXPECT_EQ(out, "");
    }
    entry(2, "static", "10.0.0.1'");
    EXPECT_FALSE(suseNicContent(gIf[2], out));
    entry(2, "static", "10.0.0.1");
    // The main address is in order now; the quote sits in the mask of an extra address, which must
    // be checked as well.
    std::strcpy(gIf[2].ipaddr_mlt[0], "10.0.0.2");
    std::strcpy(gIf[2].mask_mlt[0], "255.0.0.0'");
    EXPECT_FALSE(suseNicContent(gIf[2], out));
}

TEST_F(SuseFiles, NicFilesBackupsSlavesAndRoutes) {
    // files[n] names the file for entry n, and an empty name means there is none. eth4 gets a name
    // without settings and eth5 settings without a name; neither may produce a file.
    char files[kBondMaxNo][kSuseFileSize] = {};
    for (int n : {0, 1, 2, 3, 4}) std::snprintf(files[n], kSuseFileSize, "ifcfg-eth%d", n);
    write("ifcfg-eth0", "NAME='old0'\n");
    write("ifcfg-eth3", "NAME='slave'\n");
    write("routes", "10.9.0.0 10.0.0.1 255.255.0.0 eth0");   // last line without its newline
    // The plain gateways of entries 0 and 1 are not route lines and cause the two "firstIP fail"
    // messages. The extra gateway of entry 0 is a route line and goes into routes with eth0 filled
    // in.
    entry(0, "static", "192.168.1.5", "192.168.1.1");
    std::strcpy(gIf[0].ipaddr_mlt[0], "192.168.1.6");
    std::strcpy(gIf[0].mask_mlt[0], "255.255.255.0");
    std::strcpy(gIf[0].gateway_mlt[0], "10.3.0.0 192.168.1.254 255.255.0.0 eth");
    entry(1, "static", "10.1.0.5", "10.1.0.1");
    std::strcpy(gIf[1].ipaddr_mlt[0], "10.1.0.6");
    std::strcpy(gIf[1].mask_mlt[0], "255.255.255.0");
    entry(2, "dhcp", "", "10.2.0.0 192.168.1.254 255.255.0.0 eth");
    entry(3, "static", "10.3.0.5");
    // A team slave's own file is left alone: it keeps its old text, and the log shows only one
    // backup, that of eth0.
    gIf[3].teamslave = 1;
    entry(5, "static", "10.5.0.5");   // no file named for eth5
    testing::internal::CaptureStdout();
    SUSE_writeNicFiles(files);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
              "backed up\n"
              "SUSE_applyNetwork:SUSE_checkRouteparam firstIP fail!!\n"
              "SUSE_applyNetwork:SUSE_checkRouteparam firstIP fail!!\n"
              "network done\n");
    EXPECT_EQ(read("bak.ifcfg-eth0"), "NAME='old0'\n");
    // Only a file that was there before gets a backup; those of eth1 and eth2 are new.
    EXPECT_FALSE(fs::exists(dir_ + "/bak.ifcfg-eth1"));
    EXPECT_FALSE(fs::exists(dir_ + "/bak.ifcfg-eth2"));
    EXPECT_EQ(read("ifcfg-eth3"), "NAME='slave'\n");
    EXPECT_FALSE(fs::exists(dir_ + "/ifcfg-eth4"));
    EXPECT_FALSE(fs::exists(dir_ + "/ifcfg-eth5"));
    for (const char* f : {"ifcfg-eth0", "ifcfg-eth1"})
        EXPECT_NE(read(f).find("NETMASK='255.255.255.0'\nPREFIXLEN=''\nIPADDR_1="), std::string::npos) << f;
    EXPECT_EQ(read("ifcfg-eth2"),
              "BOOTPROTO='dhcp'\nSTARTMODE='auto'\nUSERCTL='no'\nPEERDNS='no'\nTYPE='Ethernet'\nDHCP_HOSTNAME=''\n");
    // New routes are appended in entry order. The old last line gets its missing newline first, or
    // the first new route would run on from it.
    EXPECT_EQ(read("routes"),
              "10.9.0.0 10.0.0.1 255.255.0.0 eth0\n"
              "10.3.0.0 192.168.1.254 255.255.0.0 eth0 \n"
              "10.2.0.0 192.168.1.254 255.255.0.0 eth2 \n");
}

TEST_F(SuseFiles, RefusedValueLeavesTheFileAsItWas) {
    char files[kBondMaxNo][kSuseFileSize] = {};
    std::snprintf(files[0], kSuseFileSize, "ifcfg-eth0");
    std::snprintf(files[1], kSuseFileSize, "ifcfg-eth1");
    write("ifcfg-eth0", "NAME='old0'\n");
    // This route line would pass on its own. It must still not reach routes, because the hostname
    // below makes the whole entry refused.
    entry(0, "dhcp", "", "10.2.0.0 192.168.1.254 255.255.0.0 eth");
    std::strcpy(gIf[0].hostname, "a'b");
    entry(1, "dhcp", "");
    testing::internal::CaptureStdout();
    SUSE_writeNicFiles(files);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("SUSE_applyNetwork:a value for " + dir_ + "/ifcfg-eth0 holds a single quote"),
              std::string::npos)
        << log;
    EXPECT_EQ(read("ifcfg-eth0"), "NAME='old0'\n");
    // The content is checked before anything on disk is touched, so a refused entry leaves no
    // backup either.
    EXPECT_FALSE(fs::exists(dir_ + "/bak.ifcfg-eth0"));
    EXPECT_FALSE(fs::exists(dir_ + "/routes"));
    // One refused entry does not stop the run; the next interface is still written.
    EXPECT_TRUE(fs::exists(dir_ + "/ifcfg-eth1"));
}

TEST_F(SuseFiles, DefaultRouteIsTheFirstPlainGateway) {
    std::strcpy(gIf[0].gateway, "172.16.0.1");   // no IPv4 mode: not considered
    entry(1, "static", "10.1.0.5", "10.1.0.0 192.168.1.254 255.255.0.0 eth");
    std::strcpy(gIf[1].gateway_mlt[1], "172.16.9.9");   // behind a missing extra address: not a position
    entry(2, "dhcp", "");
    std::strcpy(gIf[2].ipaddr_mlt[0], "10.2.0.6");
    // Entry 1 has only a route line to offer and entry 2 has no gateway of its own, so the search
    // gets to this extra one. Entry 3 also has a plain gateway but comes too late.
    std::strcpy(gIf[2].gateway_mlt[0], "10.2.0.1");
    entry(3, "static", "10.3.0.5", "10.3.0.1");
    testing::internal::CaptureStdout();
    SUSE_setDefaultGateway();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "default route written\nfinish set default gateway!!\n");
    EXPECT_EQ(read("routes"), "default 10.2.0.1 - -\n");

    // Clears the settings but not the directory, so the routes file from above is still there.
    // With only a route line as gateway no default is found, and that file must keep its text.
    clearSettings();
    entry(0, "static", "10.0.0.5", "10.1.0.0 192.168.1.254 255.255.0.0 eth");
    testing::internal::CaptureStdout();
    SUSE_setDefaultGateway();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "finish set default gateway!!\n");
    EXPECT_EQ(read("routes"), "default 10.2.0.1 - -\n");
}

namespace {

struct NetconfigCase {
    const char* name;
    std::string old;
    const char* servers;
    std::string want;
};

// Holds all three DNS keys plus lines that must come through unchanged. The commented-out server
// line is one of them, since a key counts only at the start of a line.
const std::string kConfig =
    "## Type: string\n"
    "NETCONFIG_DNS_POLICY=\"\"\n"
    "#NETCONFIG_DNS_STATIC_SERVERS=\"9.9.9.9\"\n"
    "NETCONFIG_DNS_FORWARDER=\"bind\"\n"
    "NETCONFIG_DNS_STATIC_SERVERS=\"1.1.1.1\"\n"
    "OTHER=\"x\"\n";

class Netconfig : public ::testing::TestWithParam<NetconfigCase> {};

}  // namespace

TEST_P(Netconfig, Rewrite) {
    const NetconfigCase& c = GetParam();
    // Works from text to text, so no file is needed.
    EXPECT_EQ(netconfigWithDns(c.old, c.servers), c.want);
}

// Keys that are present are replaced where they stand; missing ones are added at the end in the
// order servers, policy, forwarder, after a newline if the last line lacks one. Without servers
// nothing is added, and a list already there becomes empty.
INSTANTIATE_TEST_SUITE_P(
    Suse12, Netconfig,
    ::testing::Values(
        NetconfigCase {"replaced", kConfig, "10.0.0.1 10.0.0.2",
                       "## Type: string\nNETCONFIG_DNS_POLICY=\"auto\"\n#NETCONFIG_DNS_STATIC_SERVERS=\"9.9.9.9\"\n"
                       "NETCONFIG_DNS_FORWARDER=\"resolver\"\nNETCONFIG_DNS_STATIC_SERVERS=\"10.0.0.1 10.0.0.2\"\n"
                       "OTHER=\"x\"\n"},
        // no server: the list is emptied, policy and forwarder stay
        NetconfigCase {"emptied", kConfig, "",
                       "## Type: string\nNETCONFIG_DNS_POLICY=\"\"\n#NETCONFIG_DNS_STATIC_SERVERS=\"9.9.9.9\"\n"
                       "NETCONFIG_DNS_FORWARDER=\"bind\"\nNETCONFIG_DNS_STATIC_SERVERS=\nOTHER=\"x\"\n"},
        NetconfigCase {"appended", "A=1\nNETCONFIG_DNS_STATIC_SERVERS=\"\"", "10.0.0.1",
                       "A=1\nNETCONFIG_DNS_STATIC_SERVERS=\"10.0.0.1\"\nNETCONFIG_DNS_POLICY=\"auto\"\n"
                       "NETCONFIG_DNS_FORWARDER=\"resolver\"\n"},
        NetconfigCase {"appended to a last line without newline", "A=1", "10.0.0.1",
                       "A=1\nNETCONFIG_DNS_STATIC_SERVERS=\"10.0.0.1\"\nNETCONFIG_DNS_POLICY=\"auto\"\n"
                       "NETCONFIG_DNS_FORWARDER=\"resolver\"\n"},
        // a long line goes or stays as a whole; nothing in its middle counts as a key
        NetconfigCase {"long lines",
                       "NETCONFIG_DNS_STATIC_SERVERS=\"" + std::string(120, '1') + " 2.2.2.2\"\nX=\"" +
                           std::string(130, 'y') + "NETCONFIG_DNS_POLICY=\"z\"\n",
                       "10.0.0.1",
                       "NETCONFIG_DNS_STATIC_SERVERS=\"10.0.0.1\"\nX=\"" + std::string(130, 'y') +
                           "NETCONFIG_DNS_POLICY=\"z\"\nNETCONFIG_DNS_POLICY=\"auto\"\n"
                           "NETCONFIG_DNS_FORWARDER=\"resolver\"\n"},
        NetconfigCase {"empty file, no server", "", "", ""}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "empty file,
        // no server" becomes "empty_file__no_server". The names must stay distinct after this
        // change.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });
