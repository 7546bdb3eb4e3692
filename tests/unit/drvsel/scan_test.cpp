/*
 * Drives the scanning helpers of drvsel on small texts. The scanners and matchLiteral take the
 * cursor by reference and move it past what they accept, so the tables check three things
 * together: the returned flag, the value and the number of characters consumed. Both number
 * scanners stop growing at 2^62 but go on consuming digits, which is what the long rows of the
 * tables pin down.
 */
#include "scan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace drvsel;

namespace {

// The limit at which both scanners saturate. Its negation also fits in long long, so the decimal
// table can use it at either end.
constexpr long long k62 = 1LL << 62;

struct DecimalCase {
    const char* text;
    bool ok;
    long long value;
    std::size_t used;   // characters consumed
};

struct HexCase {
    const char* text;
    bool ok;
    unsigned long long value;
    std::size_t used;
};

// Blanks are those of isspace in the "C" locale, every byte checked: before a
// number, between the parts of a literal, and after the last field.
TEST(Scan, BlanksAreThoseOfIsspace) {
    // Zero is left out: it would end the C string instead of standing in it as a character.
    for (int c = 1; c < 256; ++c) {
        const bool blank = std::isspace(c) != 0;
        const std::string after = std::string("1") + static_cast<char>(c);
        EXPECT_EQ(onlyBlanksLeft(after.c_str() + 1), blank) << c;
        const std::string before = std::string(1, static_cast<char>(c)) + "7";
        const char* p = before.c_str();
        unsigned long long v = 0;
        // The text is the byte followed by 7, so the scan succeeds when the byte is skipped, is a
        // hex digit itself, or is a sign in front of the 7.
        EXPECT_EQ(scanHex(p, v), blank || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                                     c == '+' || c == '-')
            << c;
        const char* q = before.c_str();
        // The blank in the literal has to match whichever blank byte the text holds, and the
        // cursor must then stand on the terminator.
        EXPECT_EQ(matchLiteral(q, " 7") && *q == '\0', blank) << c;
    }
}

}  // namespace

TEST(Scanners, DecimalSaturatesInsteadOfOverflowing) {
    const DecimalCase cases[] = {
        {"42", true, 42, 2},
        {"  -7x", true, -7, 4},
        {"+0", true, 0, 2},
        {"x1", false, 0, 0},
        {"-", false, 0, 0},
        {"4611686018427387904", true, k62, 19},          // 2^62 exactly
        {"4611686018427387905", true, k62, 19},          // one above: saturated
        {"9223372036854775807", true, k62, 19},          // 2^63 - 1
        {"18446744073709551616", true, k62, 20},         // 2^64: would wrap to 0
        {"-99999999999999999999999", true, -k62, 24},
        {"0000000000000000000000000012", true, 12, 28},  // leading zeros are no overflow
    };
    for (const auto& c : cases) {
        const char* p = c.text;
        long long v = 0;
        EXPECT_EQ(c.ok, scanDecimal(p, v)) << c.text;
        // After a failed scan neither value nor cursor is compared, so the zeros in those rows
        // promise nothing.
        if (!c.ok) continue;
        EXPECT_EQ(c.value, v) << c.text;
        // Leading blanks and the sign count as consumed: "  -7x" gives 4.
        EXPECT_EQ(c.used, static_cast<std::size_t>(p - c.text)) << c.text;
    }
}

TEST(Scanners, HexSaturatesInsteadOfWrapping) {
    const auto k62u = static_cast<unsigned long long>(k62);
    const HexCase cases[] = {
        {"ff", true, 0xff, 2},
        {" 0x1F:", true, 0x1f, 5},
        {"0x", true, 0, 1},                              // "0", the x is not taken
        {"-0", true, 0, 2},
        {"-1", true, k62u, 2},                           // negative: saturated
        {"g", false, 0, 0},
        {"4000000000000000", true, k62u, 16},            // 2^62 exactly
        {"40000000000000000", true, k62u, 17},           // 2^66: would wrap to 0
        {"10000000000000000", true, k62u, 17},           // 2^64: would wrap to 0
        {"ffffffffffffffffffffffff", true, k62u, 24},
    };
    for (const auto& c : cases) {
        const char* p = c.text;
        unsigned long long v = 0;
        EXPECT_EQ(c.ok, scanHex(p, v)) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(c.value, v) << c.text;
        EXPECT_EQ(c.used, static_cast<std::size_t>(p - c.text)) << c.text;
    }
}
