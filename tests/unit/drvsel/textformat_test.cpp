// FormatText gives vsnprintf's text and result for every format the messages
// and the script lines use, for other forms it hands on, and at every cut.
#include "textformat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

using drvsel::FormatText;

namespace {

// Return value and buffer content of the two calls, kept side by side.
struct Both {
    int ours, theirs;
    std::string ourText, theirText;
};

// The attribute lets the compiler check each format against its arguments, as it does for printf.
// The size must stay below 512, because size + 1 bytes are read back from the buffers.
__attribute__((format(printf, 2, 3))) Both formatBoth(std::size_t size, const char* format, ...) {
    char a[512], b[512];
    // Both buffers start with the same filler, so a byte written by only one of the calls shows as
    // a difference, even at size 0.
    std::memset(a, 'Z', sizeof a);
    std::memset(b, 'Z', sizeof b);
    va_list ap, again;
    va_start(ap, format);
    // The first call uses up its va_list, so the second needs a copy made beforehand.
    va_copy(again, ap);
    Both r{};
    r.ours = FormatText(a, size, format, ap);
    r.theirs = std::vsnprintf(b, size, format, again);
    va_end(again);
    va_end(ap);
    // Everything the calls touched, and the byte after: nothing beyond size is written.
    r.ourText.assign(a, size + 1);
    r.theirText.assign(b, size + 1);
    return r;
}

// Each form at several buffer sizes: none, one byte, a cut in the middle, room.
#define EXPECT_SAME(...)                                                                                 \
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{300}}) {   \
        Both r = formatBoth(size, __VA_ARGS__);                                                          \
        EXPECT_EQ(r.ours, r.theirs) << #__VA_ARGS__ << " size " << size;                                 \
        EXPECT_EQ(r.ourText, r.theirText) << #__VA_ARGS__ << " size " << size;                           \
    }

TEST(FormatText, TheMessagesFormsAsVsnprintf) {
    EXPECT_SAME("plain text without conversions");
    EXPECT_SAME("%s", "");
    EXPECT_SAME("%s", "line of the list\n");
    EXPECT_SAME("[V3(line:%d)]%s", 12345, "x:1:8086:100e:*:*:*:*:2c=86::srv:a.ko::");
    EXPECT_SAME("DrvLst(line %d): Error: line data is overflow.", INT_MAX);
    EXPECT_SAME("Use Driver: %s [ insmod option: %s / Download path: %s / Driver option: %s ]", "e1000.ko", "",
                "linux/e1000", "debug=1");
    EXPECT_SAME("PCI device(%2d): %02x:%02x.%x %04x:%04x %04x:%04x %04x %02x", 7, 0u, 0x1fu, 7u, 0x8086u, 0x100eu,
                0x8086u, 0x1eu, 0x200u, 3u);
    // A width is a minimum: 123 and 0x1234 need more than two places and must not be cut.
    EXPECT_SAME("PCI device(%2d): %02x", 123, 0x1234u);
    EXPECT_SAME("Bus/Dev/Fnc No: %04x", 0xffffu);
    EXPECT_SAME("%1x:%04x:%04x:", 0xfu, 0u, 0xabcdu);
    EXPECT_SAME("Driver List Format Version: %lld.%02lld", 3LL, 0LL);
    // The smallest long long is written as a difference because its positive counterpart does not
    // fit the type. A formatter that simply negates the value would overflow here.
    EXPECT_SAME("(%lld.%02lld)", -9223372036854775807LL - 1, 4611686018427387904LL);
    EXPECT_SAME("(%u.%02u)", 65535u, 7u);
    EXPECT_SAME("Unknown byte check operator. (%c)", '~');
    EXPECT_SAME("%02x%c%02x%c", 0x2cu, '=', 0x86u, ',');
    EXPECT_SAME("INFO: insmod %-42s[ OK ]", "e1000.ko");
    EXPECT_SAME("INFO: insmod %-42s[ OK ]", "a-name-longer-than-forty-two-characters-for-the-field");
    EXPECT_SAME("(%.64s)", "short");
    // Precision caps a string: "abcdef" gives "abc", and %.0s prints nothing.
    EXPECT_SAME("%.3s|%.0s|%.32s", "abcdef", "gone", "x");
    // 4294967296 is 2^32, so reading the argument as a 32-bit value would print 0.
    EXPECT_SAME("%lu %zu %zd %ld", 4294967296UL, static_cast<std::size_t>(99), static_cast<ssize_t>(-3), -7L);
    EXPECT_SAME("%d %d %d %i", 0, -1, INT_MIN, INT_MAX);
    EXPECT_SAME("%x %X %llx %lx", 0u, 0xabcdefu, 0xffffffffffffffffULL, 0x1UL);
    // Zero padding goes between sign and digits: -42 in %05d is "-0042".
    EXPECT_SAME("%05d|%-5d|%5d|%05d", -42, -42, 7, 0);
    EXPECT_SAME("%8s|%-8s|%3c|%-3c|", "ab", "cd", 'x', 'y');
    EXPECT_SAME("100%% sure %s", "yes");
    EXPECT_SAME("%c%c", 'a', '\0');  // a NUL character is stored as it is
}

// Forms the compiler rightly warns about, checked all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-overflow"
TEST(FormatText, OddFormsAsVsnprintf) {
    // The minus flag wins over the zero flag in either order, so the padding is blanks on the
    // right.
    EXPECT_SAME("%-05d|%0-5d", 7, -7);
    EXPECT_SAME("trailing %");
    EXPECT_SAME("%05s|%05c", "ab", 'c');
    EXPECT_SAME("%5%");
    EXPECT_SAME("%ls %lc", L"wide", L'w');
    EXPECT_SAME("%s then %d", static_cast<const char*>(nullptr), 3);  // printf's own "(null)" rules
    // A precision of 2 is shorter than the "(null)" text, and the result has to follow the library
    // in that case too.
    EXPECT_SAME("%.2s", static_cast<const char*>(nullptr));
}
#pragma GCC diagnostic pop

TEST(FormatText, OtherFormsAreHandedOn) {
    EXPECT_SAME("%+d % d %#x %o", 5, 6, 0x1fu, 8u);
    EXPECT_SAME("%.5d %.3x", 42, 0xau);
    // Each star takes an int from the argument list before the value itself; missing one would
    // shift all later arguments.
    EXPECT_SAME("%*d|%-*s|%.*s", 6, 1, 4, "ab", 2, "xyz");
    // The length modifiers narrow the value: 70000 prints as 4464 and 300 as 44.
    EXPECT_SAME("%hd %hhu", 70000, 300);
    // The width exceeds every buffer, but the result still reports the full 9999 characters.
    EXPECT_SAME("%9999d", 1);
}

TEST(FormatText, PrintToWritesWhatFprintfWrites) {
    // Longer than the print buffer by a factor of three, so the text cannot go through it in one
    // piece.
    const std::string longText(3 * drvsel::kPrintBuffer, 'q');
    auto written = [&](bool ours) {
        char* data = nullptr;
        std::size_t size = 0;
        std::FILE* f = open_memstream(&data, &size);
        int a, b;
        if (ours) {
            a = drvsel::PrintTo(f, "%02x:%02x.%x\t\t%04x\n", 0u, 31u, 7u, 0x8086u);
            b = drvsel::PrintTo(f, "[%s]\n", longText.c_str());
        } else {
            a = std::fprintf(f, "%02x:%02x.%x\t\t%04x\n", 0u, 31u, 7u, 0x8086u);
            b = std::fprintf(f, "[%s]\n", longText.c_str());
        }
        // data and size are only settled once the stream is flushed or closed, so the text is
        // taken after this; the buffer then belongs to the caller and is freed below.
        std::fclose(f);
        std::string text(data, size);
        std::free(data);
        return text + "|" + std::to_string(a) + "|" + std::to_string(b);
    };
    EXPECT_EQ(written(true), written(false));
    char buf[8];
    // The result is the untruncated length: 13 for the path, 1 for the slash, 2 for "03". The
    // 8-byte buffer keeps 7 characters and the terminator.
    EXPECT_EQ(drvsel::FormatTo(buf, sizeof buf, "%s/%02x", "/proc/bus/pci", 3u), 16);
    EXPECT_STREQ(buf, "/proc/b");
}

}  // namespace
