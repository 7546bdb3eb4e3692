/*
 * Scans numbers and literal text from a NUL-terminated string. Each scanner works on its own copy
 * of the position and moves the caller's p, and sets the value, only on success, so after a
 * failure another scanner can try the same place. The decimal and hex scanners saturate at 2^62
 * instead of overflowing.
 */
#include "scan.h"

#include <cctype>

namespace drvsel {

namespace {
constexpr long long kSaturate = 1LL << 62;

// isspace of the "C" locale, the only one drvpick runs in (it never calls
// setlocale): blank, tab, newline, vertical tab, form feed, carriage return.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool scanDecimal(const char*& p, long long& value) {
    const char* q = p;
    while (isBlank(*q)) ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = (*q++ == '-');
    if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
    long long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*q)); ++q) {
        // Checked before the step: v * 10 would overflow past 2^63.
        const int digit = *q - '0';
        // Once v has reached kSaturate it stays there, however many digits follow.
        v = v > (kSaturate - digit) / 10 ? kSaturate : v * 10 + digit;
    }
    value = negative ? -v : v;
    p = q;
    return true;
}

bool scanHex(const char*& p, unsigned long long& value) {
    const char* q = p;
    while (isBlank(*q)) ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = (*q++ == '-');
    // The prefix counts only before a hex digit: "0x1f" gives 31, while "0xg" gives 0 and leaves p
    // at "xg".
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && hexValue(q[2]) >= 0) q += 2;
    if (hexValue(*q) < 0) return false;
    unsigned long long v = 0;
    constexpr auto kMax = static_cast<unsigned long long>(kSaturate);
    for (; hexValue(*q) >= 0; ++q) {
        // Checked before the step: v * 16 would wrap past 2^64 and start again low.
        const auto digit = static_cast<unsigned>(hexValue(*q));
        v = v > (kMax - digit) / 16 ? kMax : v * 16 + digit;
    }
    // "-0" stays 0, but "-1" gives 2^62.
    value = (negative && v != 0) ? static_cast<unsigned long long>(kSaturate) : v;
    p = q;
    return true;
}

bool scanHexDigits(const char*& p, int maxDigits, unsigned& value) {
    const char* q = p;
    while (isBlank(*q)) ++q;
    unsigned v = 0;
    int n = 0;
    // With maxDigits 2, "1a2b" gives 0x1a and leaves p at "2b".
    for (; n < maxDigits && hexValue(*q) >= 0; ++n, ++q) v = v * 16 + static_cast<unsigned>(hexValue(*q));
    if (n == 0) return false;
    value = v;
    p = q;
    return true;
}

bool onlyBlanksLeft(const char* p) {
    while (isBlank(*p)) ++p;
    return *p == '\0';
}

bool matchLiteral(const char*& p, const char* literal) {
    const char* q = p;
    for (const char* l = literal; *l; ++l) {
        if (isBlank(*l)) {
            while (isBlank(*q)) ++q;
        } else if (*q == *l) {
            ++q;
        } else {
            // The end of the text also lands here, as NUL equals no literal character.
            return false;
        }
    }
    p = q;
    return true;
}

}  // namespace drvsel
