/*
 * Checks the decoding of the value in gPasswd: the MagicBox marker, then two characters for each
 * byte of the password. encode() builds such values, setPasswd() puts them into the global buffer,
 * and decryptPasswd() reads them from there into the caller's buffer.
 */
#include "applier/passwd.h"
#include "applier/settings.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
std::string encode(const std::string& plain) {
    std::string out = MagicBox;
    for (unsigned char c : plain) {
        // High half first: 'S' is 0x53 and becomes 0x45 0x43, "EC". The added 0x40 keeps each
        // character within '@' to 'O'.
        out += static_cast<char>(0x40 | (c >> 4));
        out += static_cast<char>(0x40 | (c & 0x0F));
    }
    return out;
}
void setPasswd(const std::string& v) { std::snprintf(gPasswd, sizeof gPasswd, "%s", v.c_str()); }
}  // namespace

TEST(Password, MarkerIsEightCharactersWithoutEquals) {
    EXPECT_EQ(std::strlen(MagicBox), kMagicLen);
    EXPECT_EQ(std::strchr(MagicBox, '='), nullptr);
}

TEST(Password, Decoding) {
    struct {
        std::string value;
        int rc;
        std::string plain;
    } cases[] = {
        {encode("S3cret!pw"), 0, "S3cret!pw"},
        {encode("ab") + "X", 0, "ab"},                    // last unpaired character ignored
        {std::string(MagicBox), 0, ""},
        {std::string(MagicBox) + "36", 0, "6"},          // any characters: only the low bits count
        {"QPXR00TW" + encode("x").substr(kMagicLen), -1, ""},  // marker compared exactly
        {"short", -1, ""},
        {encode(std::string(251, 'p')), 0, std::string(251, 'p')},
    };
    for (auto& c : cases) {
        setPasswd(c.value);
        char plain[kPlainSize] = {};
        EXPECT_EQ(decryptPasswd(plain), c.rc) << c.value;
        if (c.rc == 0) {
            EXPECT_EQ(std::string(plain), c.plain);
        }
    }
}

TEST(Password, LongestValueStaysInsideTheBuffer) {
    std::string v = std::string(MagicBox) + std::string(kPasswdSize - 1 - kMagicLen, 'A');
    setPasswd(v);
    char plain[kPlainSize + 8];
    // The bytes behind kPlainSize are filled with 'Z', so a write just past the allowed size
    // changes plain[kPlainSize].
    std::memset(plain, 'Z', sizeof plain);
    plain[0] = '\0';
    EXPECT_EQ(decryptPasswd(plain), 0);
    EXPECT_LE(std::strlen(plain), kPlainSize - 1);
    EXPECT_EQ(plain[kPlainSize], 'Z');
}
