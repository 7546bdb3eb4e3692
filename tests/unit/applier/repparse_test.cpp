#include "applier/repparse.h"
#include "applier/settings.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Parses with a fresh, empty string each time, so a command or zone from an earlier call cannot be
// mistaken for this line's. It is copied out only if the caller asks for it.
RepLine parse(const std::string& line, std::string* extra = nullptr) {
    std::string e;
    RepLine r = parseRepLine(line, e);
    if (extra) *extra = e;
    return r;
}

class RepParse : public ::testing::Test {
protected:
    void SetUp() override { clearSettings(); }
};

}  // namespace

TEST_F(RepParse, IndexedAndPlainKeys) {
    EXPECT_EQ(parse("ipaddr[0]=192.168.10.5\n"), RepLine::Stored);
    EXPECT_STREQ(gIf[0].ipaddr, "192.168.10.5");
    EXPECT_EQ(parse("hostname[6]=a=b\n"), RepLine::Stored);
    EXPECT_STREQ(gIf[6].hostname, "a");  // cut at the "="
    EXPECT_EQ(parse("dns1=10.0.0.1\n"), RepLine::Stored);
    EXPECT_STREQ(gDns1, "10.0.0.1");
    // Storing a DNS server raises the flag too; SkippedLines expects it to stay 0 when "dns1"
    // comes without a value.
    EXPECT_EQ(gDNSFlag, 1);
    EXPECT_EQ(parse("mask[2]=255.0.0.0"), RepLine::Stored);  // last line without newline
    EXPECT_STREQ(gIf[2].mask, "255.0.0.0");
    // later lines replace earlier values
    parse("ipaddr[0]=10.1.1.1\n");
    EXPECT_STREQ(gIf[0].ipaddr, "10.1.1.1");
}

TEST_F(RepParse, SkippedLines) {
    const char* lines[] = {
        "ipaddr[7]=10.0.0.1\n", "ipaddr[-1]=10.0.0.1\n", "ipaddr=10.0.0.1\n", "ipaddr[0]=\n",
        "unknown[0]=x\n", "Hostname[0]=x\n", "dns1\n", "\n", "=[]\n", "cmd[101]=x\n", "cmd[3]=\n",
        "hostname [0]=x\n",
    };
    for (const char* l : lines) EXPECT_EQ(parse(l), RepLine::Skipped) << l;
    InterfaceSettings empty {};
    // Whole entries are compared byte by byte, so a stray write to a field that no line above
    // names is caught as well.
    for (const InterfaceSettings& e : gIf) EXPECT_EQ(0, std::memcmp(&e, &empty, sizeof e));
    EXPECT_EQ(gDNSFlag, 0);
}

TEST_F(RepParse, ModesAndCounter) {
    // The value is judged as a number, not by its spelling: "01" counts as 1 and "x" as 0. The
    // IPv4 mode is "static" for 1 and "dhcp" otherwise. The IPv6 mode has a third outcome,
    // "radvd", for numbers other than 0 and 1.
    struct {
        const char* value;
        const char* v4;
        const char* v6;
    } cases[] = {{"1", "static", "static"}, {"0", "dhcp", "dhcp"}, {"2", "dhcp", "radvd"},
                 {"x", "dhcp", "dhcp"},     {"-1", "dhcp", "radvd"}, {"01", "static", "static"}};
    // Follows configure_ipv6, which goes up by one for each dhcp_ipv6 line whatever its value; the
    // dhcp lines in between must not count.
    int n = 0;
    for (auto& c : cases) {
        parse(std::string("dhcp[1]=") + c.value + "\n");
        parse(std::string("dhcp_ipv6[1]=") + c.value + "\n");
        EXPECT_STREQ(gIf[1].bootproto, c.v4) << c.value;
        EXPECT_STREQ(gIf[1].dhcp_ipv6, c.v6) << c.value;
        EXPECT_EQ(configure_ipv6, ++n);
    }
    // Six lines have been counted already, so 249 of these 300 bring the counter to 255 and the
    // rest must leave it there.
    for (int i = 0; i < 300; ++i) parse("dhcp_ipv6[0]=0\n");
    EXPECT_EQ(configure_ipv6, 255);  // saturates, never wraps to "no IPv6"
}

TEST_F(RepParse, ListRules) {
    parse("ipaddr_mlt[0]=10.0.0.2,,10.0.0.4\n");
    EXPECT_STREQ(gIf[0].ipaddr_mlt[0], "10.0.0.2");
    EXPECT_STREQ(gIf[0].ipaddr_mlt[1], "");
    EXPECT_STREQ(gIf[0].ipaddr_mlt[2], "");
    // The fourth item lies beyond the three slots read here and must not disturb them.
    parse("mask_mlt[1]=a,b,c,d\n");
    EXPECT_STREQ(gIf[1].mask_mlt[0], "a");
    EXPECT_STREQ(gIf[1].mask_mlt[1], "b");
    EXPECT_STREQ(gIf[1].mask_mlt[2], "c");
    parse("ipaddr_mlt_ipv6[2]=,x\n");  // rule A: a leading comma ends the list
    EXPECT_STREQ(gIf[2].ipaddr_mlt_ipv6[0], "");
    EXPECT_STREQ(gIf[2].ipaddr_mlt_ipv6[1], "");
    // Position matters for gateways, as slot 1 goes with extra address 1. An empty item therefore
    // skips its slot instead of ending the list or closing the gap.
    parse("gateway_mlt[0]=,10.0.0.1\n");  // rule B keeps alignment
    EXPECT_STREQ(gIf[0].gateway_mlt[0], "");
    EXPECT_STREQ(gIf[0].gateway_mlt[1], "10.0.0.1");
    parse("gateway_mlt[0]=g1,,g3,g4\n");
    EXPECT_STREQ(gIf[0].gateway_mlt[0], "g1");
    EXPECT_STREQ(gIf[0].gateway_mlt[1], "10.0.0.1");  // empty item keeps the slot
    EXPECT_STREQ(gIf[0].gateway_mlt[2], "g3");
    parse("ipaddr_mlt[3]=a,\n");  // trailing comma does nothing
    EXPECT_STREQ(gIf[3].ipaddr_mlt[0], "a");
    parse("prefix_mlt_ipv6[3]=64,128\n");
    EXPECT_STREQ(gIf[3].prefix_mlt_ipv6[1], "128");
}

TEST_F(RepParse, LengthLimitsRefuseOrCut) {
    std::string s31(31, 'a'), s32(32, 'a');
    EXPECT_EQ(parse("ipaddr[0]=" + s31 + "\n"), RepLine::Stored);
    EXPECT_EQ(parse("ipaddr[0]=" + s32 + "\n"), RepLine::Skipped);  // "at most": refused
    // The refused line came second and must leave the earlier value standing.
    EXPECT_STREQ(gIf[0].ipaddr, s31.c_str());
    EXPECT_EQ(parse("dns2=1234567890123456\n"), RepLine::Skipped);
    EXPECT_EQ(parse("hostname[0]=" + std::string(256, 'h') + "\n"), RepLine::Skipped);
    EXPECT_EQ(parse("hostname[0]=" + std::string(255, 'h') + "\n"), RepLine::Stored);
    // A list is stored as a whole or not at all: "ok" would fit, but the item after it does not,
    // so slot 0 stays empty too.
    EXPECT_EQ(parse("ipaddr_mlt[0]=ok," + s32 + "\n"), RepLine::Skipped);  // one item too long
    EXPECT_STREQ(gIf[0].ipaddr_mlt[0], "");
    EXPECT_EQ(parse("prefix_mlt_ipv6[0]=1280\n"), RepLine::Skipped);
    EXPECT_EQ(parse("compname=" + std::string(300, 'c') + "\n"), RepLine::Skipped);
    // "the first N characters": cut
    EXPECT_EQ(parse("prefix_ipv6[0]=1280\n"), RepLine::Stored);
    EXPECT_STREQ(gIf[0].prefix_ipv6, "128");
    EXPECT_EQ(parse("dns_ipv6[4]=" + std::string(130, 'f') + "\n"), RepLine::Stored);
    EXPECT_EQ(std::string(gIf[4].dns_ipv6), std::string(127, 'f'));
    EXPECT_EQ(gDNSV6Flag, 1);
    std::string zone;
    // The zone comes back through the extra string, already cut to the limit.
    EXPECT_EQ(parse("timezone=" + std::string(140, 'z') + "\n", &zone), RepLine::Timezone);
    EXPECT_EQ(zone, std::string(kTimezoneMax, 'z'));
}

TEST_F(RepParse, Commands) {
    std::string cmd;
    EXPECT_EQ(parse("cmd[3]=echo a=b\n", &cmd), RepLine::Command);
    EXPECT_EQ(cmd, "echo a=b");
    EXPECT_EQ(parse("cmd[-5]=touch /x\n", &cmd), RepLine::Command);
    EXPECT_EQ(cmd, "touch /x");
    EXPECT_EQ(parse("cmd[100]=ls\n", &cmd), RepLine::Command);
    EXPECT_EQ(parse("cmd[101]=ls\n"), RepLine::Skipped);
    EXPECT_EQ(parse("cmd[1]=\n"), RepLine::Skipped);
    // A NUL byte would end the command early: the line is refused whole.
    for (const std::string& line : {std::string("cmd[2]=rm -rf /tmp/x\0/y\n", 24), std::string("cmd[2]=\0\n", 9),
                                   std::string("cmd[2]=ls\0", 10)}) {
        RepLineInfo info;
        std::string got = "unchanged";
        EXPECT_EQ(parseRepLine(line, got, &info), RepLine::Skipped);
        EXPECT_EQ(info.skip, RepSkip::NulInCommand);
        EXPECT_EQ(info.index, 2);
        EXPECT_EQ(got, "unchanged");
    }
    std::string zone;
    EXPECT_EQ(parse("timezone=Asia/Tokyo\n", &zone), RepLine::Timezone);
    EXPECT_EQ(zone, "Asia/Tokyo");
}

// Numbers beyond what an int holds are read as the numbers they are: an index
// never wraps round into 0..6 (or below the cmd limit), a mode value never
// wraps round into 0 or 1.
TEST_F(RepParse, NumbersBeyondAnInt) {
    struct {
        const char* line;
        RepLine result;
    } cases[] = {
        {"ipaddr[4294967296]=10.0.0.9\n", RepLine::Skipped},   // 2^32
        {"ipaddr[4294967297]=10.0.0.9\n", RepLine::Skipped},
        {"ipaddr[-4294967296]=10.0.0.9\n", RepLine::Skipped},
        {"ipaddr[99999999999999999999999]=10.0.0.9\n", RepLine::Skipped},
        {"cmd[4294967396]=ls\n", RepLine::Skipped},             // 2^32 + 100
        {"cmd[-4294967296]=ls\n", RepLine::Command},            // negative: accepted
    };
    // Cut to 32 bits, 2^32 would become 0, 2^32 + 1 would become 1 and 2^32 + 100 would become
    // 100, all of them accepted indices. The two entries read after the loop show that nothing
    // landed there.
    for (auto& c : cases) EXPECT_EQ(parse(c.line), c.result) << c.line;
    EXPECT_STREQ(gIf[0].ipaddr, "");
    EXPECT_STREQ(gIf[1].ipaddr, "");

    parse("dhcp[2]=4294967297\n");        // not 1
    parse("dhcp_ipv6[2]=4294967296\n");   // neither 0 nor 1
    EXPECT_STREQ(gIf[2].bootproto, "dhcp");
    // A wrap would have turned 2^32 into 0 and given "dhcp" here, and 2^32 + 1 into 1 and given
    // "static" for entry 3.
    EXPECT_STREQ(gIf[2].dhcp_ipv6, "radvd");
    parse("dhcp_ipv6[3]=4294967297\n");
    EXPECT_STREQ(gIf[3].dhcp_ipv6, "radvd");
}

// The key is the first run of characters without "=", "[" or "]". A line made of these alone has
// an empty key, and a line without them is its own key.
TEST(RepLineKey, KeyOfALineForTheLog) {
    struct Case {
        const char* line;
        const char* key;
    } cases[] = {
        {"cmd[1]=rm -rf /srv/x", "cmd"},
        {"compname=web07", "compname"},
        {"==[hostname]=x", "hostname"},   // leading delimiters skipped
        {"no delimiter at all", "no delimiter at all"},
        {"=[]=", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(repLineKey(c.line), c.key) << c.line;
}

// The details a reporting caller gets: why a line was skipped, the limit of
// its field, whether it was cut, and which list slots it wrote.
TEST_F(RepParse, LineInfoTable) {
    // The limit is reported once a line has got as far as its field, whether the value fits or
    // not: 31 for ipaddr in both cases. It stays 0 for lines refused earlier and for commands.
    // Only a value stored in shortened form sets cut, as when "1280" becomes "128".
    struct {
        const char* line;
        RepLine result;
        RepSkip skip;
        std::size_t limit;
        bool cut;
    } cases[] = {
        // (the file reader hands lines over without their newline)
        {"", RepLine::Skipped, RepSkip::NoKey, 0, false},
        {"=[]=", RepLine::Skipped, RepSkip::NoKey, 0, false},
        {"foo[0]=1", RepLine::Skipped, RepSkip::UnknownKey, 0, false},
        {"ipaddr", RepLine::Skipped, RepSkip::NoIndex, 0, false},
        {"ipaddr[0]=\n", RepLine::Skipped, RepSkip::NoValue, 0, false},
        {"dns1=\n", RepLine::Skipped, RepSkip::NoValue, 0, false},
        {"ipaddr[7]=1\n", RepLine::Skipped, RepSkip::IndexRange, 0, false},
        {"cmd[101]=ls\n", RepLine::Skipped, RepSkip::IndexRange, 0, false},
        {"ipaddr[0]=123456789012345678901234567890123\n", RepLine::Skipped, RepSkip::TooLong, 31, false},
        {"ipaddr_mlt[0]=a,123456789012345678901234567890123\n", RepLine::Skipped, RepSkip::TooLong, 31, false},
        {"dns3=1234567890123456\n", RepLine::Skipped, RepSkip::TooLong, 15, false},
        {"prefix_ipv6[0]=1280\n", RepLine::Stored, RepSkip::None, 3, true},
        {"prefix_ipv6[0]=128\n", RepLine::Stored, RepSkip::None, 3, false},
        {"ipaddr[1]=10.0.0.1\n", RepLine::Stored, RepSkip::None, 31, false},
        {"cmd[2]=ls -l\n", RepLine::Command, RepSkip::None, 0, false},
    };
    for (auto& c : cases) {
        RepLineInfo info;
        std::string extra;
        EXPECT_EQ(parseRepLine(c.line, extra, &info), c.result) << c.line;
        EXPECT_EQ(info.skip, c.skip) << c.line;
        EXPECT_EQ(info.limit, c.limit) << c.line;
        EXPECT_EQ(info.cut, c.cut) << c.line;
    }
    // One info serves three calls here, unlike in the loop above. After slots 1 and 2 the second
    // call must report slot 0 alone, so parseRepLine has to reset the details itself.
    RepLineInfo info;
    std::string extra;
    parseRepLine("gateway_mlt[3]=,g2,g3\n", extra, &info);
    EXPECT_EQ(info.slots, (std::vector<int> {1, 2}));
    EXPECT_EQ(info.key, "gateway_mlt");
    EXPECT_EQ(info.index, 3);
    parseRepLine("ipaddr_mlt[3]=a,,c\n", extra, &info);
    // The empty item ends this kind of list, so "c" is neither stored nor reported.
    EXPECT_EQ(info.slots, (std::vector<int> {0}));
    parseRepLine("timezone=" + std::string(130, 'z') + "\n", extra, &info);
    EXPECT_TRUE(info.cut);
    EXPECT_EQ(info.limit, kTimezoneMax);
}

namespace {

struct Seen {
    std::vector<std::string> events;
};

// Turns each callback into one line of text, so that a single comparison covers the order, the
// line numbers and the results. An over-long line is noted by the length of the piece handed over.
class Recorder : public RepLineHandler {
public:
    explicit Recorder(Seen& s) : s_(s) {}
    void tooLong(std::size_t n, const std::string& head) override {
        s_.events.push_back(std::to_string(n) + " long " + std::to_string(head.size()));
    }
    void parsed(std::size_t n, const std::string& line, RepLine r, const std::string&, const RepLineInfo&) override {
        // The result appears as its enum number, which ties the expected texts to the order of
        // RepLine: 0 is Skipped, 1 is Stored and 3 is Command.
        s_.events.push_back(std::to_string(n) + " " + std::to_string(static_cast<int>(r)) + " " + line);
    }

private:
    // Belongs to the test and must outlive the recorder.
    Seen& s_;
};

}  // namespace

// The stream reader hands every line over once, in order, an over-long one
// as refused (never in pieces), and stores what parseRepLine stores.
TEST_F(RepParse, StreamHandsOverEveryLine) {
    std::string text = "hostname[0]=a\n" + std::string("ipaddr[0]=") + std::string(600, '1') + "\n" +
                       "\ncmd[0]=ls\ndns1=10.0.0.1";
    // The stream reads straight from text, which must stay unchanged until fclose. The size leaves
    // out the closing NUL, so the last line really ends without a newline.
    std::FILE* f = ::fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    Seen seen;
    Recorder rec(seen);
    parseRepStream(f, rec);
    std::fclose(f);
    // The over-long line counts once, so the empty line after it is number 3.
    EXPECT_EQ(seen.events, (std::vector<std::string> {"1 1 hostname[0]=a", "2 long " + std::to_string(kRepLineMax),
                                                      "3 0 ", "4 3 cmd[0]=ls", "5 1 dns1=10.0.0.1"}));
    EXPECT_STREQ(gIf[0].hostname, "a");
    // Nothing of the refused line may be stored, not even its beginning.
    EXPECT_STREQ(gIf[0].ipaddr, "");
    EXPECT_STREQ(gDns1, "10.0.0.1");
}
