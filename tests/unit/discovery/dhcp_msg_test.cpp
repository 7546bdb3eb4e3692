/*
 * Checks both directions of the DHCP message code: the request as it is laid out byte by byte, and
 * the parser that collects options from a reply. Requests are compared at fixed offsets, so a
 * shifted option shows up at once. The parser tests build an option area by hand, let the table
 * resolve it and then ask for single codes. Their main concern is the edge of the area and lengths
 * near 255, where a wrong step would read outside the area or never end.
 */
#include "dhcp_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace lanthorn;

namespace {

const std::uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const std::uint8_t kZeroUuid[16] = {};

// Builds a request with fixed MAC and defaults for the rest. The buffer starts as 0xAA, so a byte
// the builder forgets can't pass for a zero.
DhcpMessage build(int mode, const std::uint8_t* uuid = kZeroUuid, const char* addr = "10.0.0.5") {
    DhcpMessage m;
    m.fill(0xAA);  // the build must clear everything it does not set
    EXPECT_EQ(0, buildDhcpHeaderDhcpDiscover(mode, kMac, addr, uuid, m));
    return m;
}

// A run of expected bytes that starts at an offset counted from the beginning of the message.
struct ByteCheck {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

}  // namespace

// The options start at 240, behind the four magic cookie bytes. Each takes its length plus two
// bytes, so the list of 24 codes at 243 ends where option 57 starts, 243 + 2 + 24 = 269. Option 43
// is preceded by 23 zero bytes and begins at 335. Its 9 bytes hold an inner option, 2 + 6, and an
// inner end mark. The outer end mark follows at 346, and the zeros after it fill the message up to
// 548.
TEST(DhcpRequest, ModeZeroLayout) {
    DhcpMessage m = build(kModeDiscover);
    const std::vector<ByteCheck> checks = {
        {0, {1, 1, 6, 0}},
        {4, {0, 0, 0, 0}},
        {8, {0, 10}},
        {10, {0x80, 0x00}},
        {12, {10, 0, 0, 5}},
        {16, std::vector<std::uint8_t>(12, 0)},
        {28, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {34, std::vector<std::uint8_t>(10, 0)},
        {236, {99, 130, 83, 99}},
        {240, {53, 1, 1}},
        {243, {55, 24, 1, 2, 3, 5, 6, 11, 12, 13, 15, 16, 17, 18, 43, 54, 60, 67, 128, 129, 130, 131, 132, 133, 134,
               135}},
        {269, {57, 2, 0x04, 0xEC}},
        {273, {97, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {292, {93, 2, 0, 0}},
        {296, {94, 3, 1, 2, 1}},
        {301, {60, 9, 'S', 'e', 'r', 'v', 'I', 'P', 'R', 'e', 'q'}},
        {312, std::vector<std::uint8_t>(23, 0)},
        {335, {43, 9, 128, 6, 'B', 'o', 'o', 't', 'I', 'P', 255}},
        {346, {255}},
        {347, std::vector<std::uint8_t>(201, 0)},
    };
    for (const auto& c : checks) {
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(c.bytes[i], m[c.offset + i]) << "offset " << c.offset + i;
    }
    // sname and file are all zero
    for (std::size_t i = 44; i < 236; ++i) ASSERT_EQ(0, m[i]) << "offset " << i;
}

// Offset 10 holds the broadcast bit of the flags, and 242 is the value of option 53, whose code
// stands at 240. Everything else has to be the same in both modes.
TEST(DhcpRequest, ModeHundredDiffersOnlyInFlagsAndType) {
    DhcpMessage a = build(kModeDiscover);
    DhcpMessage b = build(kModeUnicast);
    std::vector<std::size_t> diff;
    for (std::size_t i = 0; i < kDhcpMsgLen; ++i)
        if (a[i] != b[i]) diff.push_back(i);
    EXPECT_EQ((std::vector<std::size_t>{10, 242}), diff);
    EXPECT_EQ(0, b[10]);
    EXPECT_EQ(103, b[242]);
}

// The second byte of this UUID is zero, so a copy that treated it as a string would stop after one
// byte. The option is 17 long because a type byte of 0 comes before the 16 bytes.
TEST(DhcpRequest, UuidWithZeroBytesSentWhole) {
    const std::uint8_t uuid[16] = {0x44, 0x00, 0x4c, 0x4c, 0x00, 0x00, 0x47, 0x00,
                                   0x10, 0x30, 0x80, 0x36, 0x00, 0xc0, 0x4f, 0x32};
    DhcpMessage m = build(kModeDiscover, uuid);
    EXPECT_EQ(97, m[273]);
    EXPECT_EQ(17, m[274]);
    EXPECT_EQ(0, m[275]);
    EXPECT_EQ(0, std::memcmp(uuid, m.data() + 276, 16));
    EXPECT_EQ(93, m[292]);  // the following option is where it belongs
}

// ---- option parser ----

namespace {

// Bytes to put at an offset counted from the start of the option area, not of the message.
struct Placed {
    std::size_t at;
    std::vector<std::uint8_t> bytes;
};

// Lays the parts over an area of zeros. Gaps are therefore PAD bytes that the parser skips, and
// bytes beyond the end are dropped, so a case can announce a length that the area doesn't hold.
std::vector<std::uint8_t> area(std::initializer_list<Placed> parts) {
    std::vector<std::uint8_t> a(kOptionAreaLen, 0);
    for (const auto& p : parts) {
        for (std::size_t i = 0; i < p.bytes.size() && p.at + i < a.size(); ++i) a[p.at + i] = p.bytes[i];
    }
    return a;
}


// Makes a whole option, with two bytes for code and length and then the value. The fill byte
// matters in the wrap cases, where the parser must not take value bytes for codes.
std::vector<std::uint8_t> opt(std::uint8_t code, std::uint8_t len, std::uint8_t fill = 7) {
    // Sized at once: g++ 12 at -O3 reports a false -Warray-bounds for
    // inserting into a two-byte vector.
    std::vector<std::uint8_t> o(2u + len, fill);
    o[0] = code;
    o[1] = len;
    return o;
}

struct ParseCase {
    const char* name;
    std::vector<std::uint8_t> area;
    // code -> expected GetOption result with a 255-byte buffer
    std::vector<std::pair<int, int>> expect;
};

}  // namespace

// The area has 308 bytes. An option of 8 at 298 takes 10 bytes and reaches the last one, index
// 307, so it isn't stored; at 297 it ends at 306 and is. The wrap cases guard against stepping in
// 8 bits: 255 + 2 would become 1 and land inside the same option, and 254 + 2 would become 0 and
// never move on.
TEST(OptionParser, Table) {
    std::vector<ParseCase> cases = {
        {"two option 54 entries: the first wins",
         area({{0, {54, 4, 1, 2, 3, 4, 54, 4, 9, 9, 9, 9}}}),
         {{54, 4}}},
        {"PAD bytes are skipped and END stops the parse",
         area({{0, {0, 0, 53, 1, 2, 255, 54, 4, 1, 2, 3, 4}}}),
         {{53, 1}, {54, 0}}},
        {"length 255 running past the end is not stored",
         area({{0, {53, 1, 2}}, {300, {60, 255}}}),
         {{53, 1}, {60, 0}}},
        {"option ending exactly at the last byte is not stored",
         area({{298, opt(60, 8)}}),
         {{60, 0}}},
        {"option ending one byte before the last is stored",
         area({{297, opt(60, 8)}}),
         {{60, 8}}},
        {"code in the last byte ends the parse",
         area({{0, {53, 1, 2}}, {307, {54}}}),
         {{53, 1}, {54, 0}}},
        {"length 255 does not wrap to 1",
         area({{0, opt(43, 255, 255)}, {257, {54, 4, 10, 0, 0, 1}}}),
         {{43, 255}, {54, 4}, {255, 0}}},
        {"length 254 does not wrap to 0",
         area({{0, opt(43, 254, 53)}, {256, {54, 4, 10, 0, 0, 1}}}),
         {{43, 254}, {54, 4}, {53, 0}}},
        {"empty area", area({}), {{53, 0}, {54, 0}, {60, 0}}},
        {"zero-length option reads as missing", area({{0, {60, 0, 53, 1, 104}}}), {{60, 0}, {53, 1}}},
    };
    for (const auto& c : cases) {
        OptionTable t;
        t.ResolveOptionData(c.area.data(), c.area.size());
        // 255 is the largest length one byte can announce, so no value in the table is too long
        // for this buffer.
        std::uint8_t buf[255];
        for (auto [code, want] : c.expect) EXPECT_EQ(want, t.GetOption(code, buf, sizeof buf)) << c.name << ", code " << code;
    }
}

// The table above can't tell which entry won, as both are 4 long; here the bytes decide.
TEST(OptionParser, FirstOccurrenceValueIsKept) {
    auto a = area({{0, {54, 4, 1, 2, 3, 4, 54, 4, 9, 9, 9, 9}}});
    OptionTable t;
    t.ResolveOptionData(a.data(), a.size());
    std::uint8_t v[4];
    ASSERT_EQ(4, t.GetOption(54, v, 4));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 4}), std::vector<std::uint8_t>(v, v + 4));
}

// The negative result tells the caller how much room was needed. The four extra bytes of the
// buffer would reveal a write beyond the size given.
TEST(OptionParser, TooLongForBufferGivesNegativeLengthAndCopiesNothing) {
    auto a = area({{0, opt(128, 40, 0x11)}});
    OptionTable t;
    t.ResolveOptionData(a.data(), a.size());
    std::uint8_t buf[kPortListLen + 4];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(-40, t.GetOption(128, buf, kPortListLen));
    for (std::uint8_t b : buf) EXPECT_EQ(0xEE, b);
}

// One table serves several replies, so option 54 of the first must not appear as part of the
// second.
TEST(OptionParser, EveryParseStartsEmpty) {
    OptionTable t;
    auto a = area({{0, {54, 4, 1, 2, 3, 4}}});
    t.ResolveOptionData(a.data(), a.size());
    auto b = area({{0, {53, 1, 2}}});
    t.ResolveOptionData(b.data(), b.size());
    std::uint8_t v[8];
    EXPECT_EQ(0, t.GetOption(54, v, sizeof v));
    EXPECT_EQ(1, t.GetOption(53, v, sizeof v));
}

// Word 7 lies in bytes 14 and 15, low byte first: 0xDA * 256 + 0xD7 = 56023. The list has 17
// words, 0 to 16, and an index beyond it gives 0 instead of reading further.
TEST(OptionParser, PortWordsAreLittleEndian) {
    std::array<std::uint8_t, kPortListLen> p{};
    p[14] = 0xD7;
    p[15] = 0xDA;  // word 7 = 56023
    EXPECT_EQ(56023, portWord(p, 7));
    EXPECT_EQ(0, portWord(p, 17));  // beyond the list
}
