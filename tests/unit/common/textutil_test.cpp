/*
 * Pins down the small text helpers on literal input: address checking, blank trimming, token
 * replacement and control character detection. The tables hold the edge cases, and the replacement
 * tests also check that a refused call leaves its buffer as it was.
 */
#include "common/textutil.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

// Zero means a valid dotted address and -1 anything else. One trailing newline and leading zeros
// are accepted, but blanks, signs, empty parts, four-digit parts and values above 255 are not.
TEST(CheckAddr, Table) {
    struct Case { const char* text; int want; };
    const Case cases[] = {
        {"192.168.0.1", 0}, {"0.0.0.0", 0}, {"255.255.255.255", 0}, {"010.1.2.3", 0},
        {"1.2.3.4\n", 0},
        {"192.168.0.256", -1}, {"1.2.3", -1}, {"1.2.3.4.5", -1}, {"1.2.3.4.", -1},
        {"a.1.2.3", -1}, {"1.2.3.x", -1}, {"1.2.3.1234", -1}, {"1..2.3.4", -1},
        {"", -1}, {".1.2.3.4", -1}, {" 1.2.3.4", -1}, {"1.2.3.4 ", -1}, {"1.2.-3.4", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(checkAddr(c.text), c.want) << '"' << c.text << '"';
    EXPECT_EQ(checkAddr(nullptr), -1);
    // One newline after an address passes in the table above; 300 of them must not.
    std::string huge = "1.2.3.4" + std::string(300, '\n');
    EXPECT_EQ(checkAddr(huge.c_str()), -1);  // never an address, whatever follows
}

// Only blanks are trimmed: the tab in front of eth0 stays.
TEST(Trim, Table) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"  eth0  ", "eth0"}, {"    ", ""}, {"", ""}, {"a b", "a b"}, {"\teth0 ", "\teth0"}, {" x", "x"},
    };
    for (const auto& c : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        // The result is read through the returned pointer, since leading blanks may still stand in
        // buf.
        EXPECT_STREQ(trim(buf), c.out) << '"' << c.in << '"';
    }
}

TEST(Replacestr, ReplacesOnlyTheFirstToken) {
    char buf[kReplaceBufSize] = "$QPXHOSTDIR/a:$QPXHOSTDIR/b";
    EXPECT_EQ(replacestr(buf, "$QPXHOSTDIR", "/opt/qpxclient"), 1);
    EXPECT_STREQ(buf, "/opt/qpxclient/a:$QPXHOSTDIR/b");
}

// Returns 1 for a replacement, 0 when the token is absent and -1 for a refusal. Empty text, token
// or replacement is refused, as is a token of 128 characters.
TEST(Replacestr, AbsentTokenAndRefusals) {
    char buf[kReplaceBufSize] = "/var/log";
    EXPECT_EQ(replacestr(buf, "$QPXHOSTDIR", "/opt"), 0);
    EXPECT_EQ(replacestr(buf, "", "/opt"), -1);
    EXPECT_EQ(replacestr(buf, "log", ""), -1);
    char empty[kReplaceBufSize] = "";
    EXPECT_EQ(replacestr(empty, "a", "b"), -1);
    std::string longTok(128, 'x');
    EXPECT_EQ(replacestr(buf, longTok.c_str(), "a"), -1);
    EXPECT_STREQ(buf, "/var/log");
}

TEST(Replacestr, ResultMustStayBelow128) {
    // 100 characters + token: a replacement that makes 127 fits, 128 does not.
    std::string head(100, 'd');
    char buf[kReplaceBufSize];
    std::snprintf(buf, sizeof buf, "%s$T", head.c_str());
    // The token itself disappears, so the lengths are 100 + 27 = 127 and 100 + 28 = 128.
    std::string r27(27, 'r'), r28(28, 'r');
    char copy[kReplaceBufSize];
    std::memcpy(copy, buf, sizeof buf);
    EXPECT_EQ(replacestr(buf, "$T", r28.c_str()), -1);
    EXPECT_STREQ(buf, copy);
    EXPECT_EQ(replacestr(buf, "$T", r27.c_str()), 1);
    EXPECT_EQ(std::strlen(buf), 127u);
}

// The accented letter is two bytes above 0x7f, which are negative where char is signed. They must
// not be taken for values below a blank.
TEST(HasControlChar, AnyByteBelowBlankOrDelete) {
    struct {
        const char* text;
        bool refused;
    } cases[] = {
        {"192.168.0.1", false}, {"web 01 %s ~", false}, {"", false}, {"caf\xc3\xa9", false},
        {"10.0.0.1\n", true},   {"10.0.0.1\r", true},   {"a\tb", true}, {"a\x1b[0m", true},
        {"x\x7f", true},        {"\x01", true},
    };
    for (auto& c : cases) EXPECT_EQ(hasControlChar(c.text), c.refused) << c.text;
}
