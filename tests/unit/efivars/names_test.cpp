/*
 * Checks the text helpers that the other modules build on: conversion between 8 bit and 16 bit
 * strings, GUID text, directory names and the sorting of variable names into classes. The
 * functions are called directly on local buffers, so no store, policy or fixture is needed. The
 * conversion cases concentrate on buffers that are too small, where the result must be cut and
 * still terminated.
 */
#include "efivars/efichar.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nvk;
using namespace nvktest;

TEST(NvkEfiChar, LengthSizeAndConversionLimits) {
    efi_char16_t units[8] = {'B', 'o', 'o', 't', 0, 'x', 0, 0};
    // With -1 as the limit the scan runs to the first zero unit, so the x behind it is not
    // counted. The size in bytes includes the terminator: (4 + 1) * 2 = 10.
    EXPECT_EQ(efichar_strlen(units, -1), 4u);
    EXPECT_EQ(efichar_strlen(nullptr, -1), 0u);
    EXPECT_EQ(efichar_strsize(units), 10u);

    char out[8];
    // The filler makes a write past the allowed size visible: out[3] must still be Z after a
    // conversion limited to 3 bytes.
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(efichar_to_char(out, units, 3), 2u);  // size - 1 characters, then NUL
    EXPECT_STREQ(out, "Bo");
    EXPECT_EQ(out[3], 'Z');

    efi_char16_t w[4];
    std::memset(w, 0x7f, sizeof w);
    // The size is given in bytes here: 8 bytes are 4 units, of which one is kept for the
    // terminator, so Tim remains.
    EXPECT_EQ(efichar_from_char(w, "Timeout", sizeof w), 3u);  // size/2 - 1 units
    EXPECT_EQ(w[2], 'm');
    EXPECT_EQ(w[3], 0);
    // bytes are widened as signed values
    efichar_from_char(w, "\xe9", sizeof w);
    // 0xe9 as a signed byte is -23, and -23 in 16 bits is 0xffe9, not 0x00e9.
    EXPECT_EQ(w[0], 0xffe9);
}

// Checks both directions of the conversion, since directory names are built from the text form.
// The parser insists on dashes: one underscore in their place is refused.
TEST(NvkEfiChar, GuidTextAndDirectoryName) {
    char t[GUID_TEXT_LEN + 1];
    efi_guid_unparse(&EFI_GLOBAL_GUID, t);
    EXPECT_STREQ(t, "8be4df61-93ca-11d2-aa0d-00e098032b8c");
    efi_guid_unparse(&ALT_BOOT_GUID, t);
    EXPECT_STREQ(t, "d665f20a-f2b7-485e-a321-542a196f40c7");
    raw_var_t r = make_var("Boot0001", kGlobal, "x");
    EXPECT_EQ(variable_to_name(&r), "Boot0001-8be4df61-93ca-11d2-aa0d-00e098032b8c");
    efi_guid_t g{};
    ASSERT_TRUE(efi_guid_parse("d665f20a-f2b7-485e-a321-542a196f40c7", &g));
    EXPECT_EQ(std::memcmp(&g, &ALT_BOOT_GUID, 16), 0);
    EXPECT_FALSE(efi_guid_parse("d665f20a_f2b7-485e-a321-542a196f40c7", &g));
}

// A name with the answer expected from each of the five classifiers. The flags are not exclusive:
// Key0001 is both a key and an other variable, while BootOrder belongs to none of them.
struct NameCase {
    const char* name;
    bool boot, alt, driver, key, other;
};

// A numbered class needs four hexadecimal digits of either case after the prefix, so Boot000G and
// Boot12 fall through to other. A GUID behind the digits does not change the class. The order
// variables, BootCurrent, hidden names and the control files del_var and new_var must stay out of
// other.
TEST(NvkEfiChar, NameClasses) {
    const NameCase cases[] = {
        {"Boot0001", true, false, false, false, false},
        {"Bootabcd", true, false, false, false, false},
        {"Boot0001-8be4df61-93ca-11d2-aa0d-00e098032b8c", true, false, false, false, false},
        {"Boot0001-11223344-5566-7788-99aa-bbccddeeff00", true, false, false, false, false},
        {"Boot000G", false, false, false, false, true},
        {"Boot12", false, false, false, false, true},
        {"BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c", false, false, false, false, false},
        {"BootCurrent-8be4df61-93ca-11d2-aa0d-00e098032b8c", false, false, false, false, false},
        {"BootNext", false, false, false, false, true},
        {"AltBoot00FF", false, true, false, false, false},
        {"AltBootOrder", false, false, false, false, false},
        {"Driver000a", false, false, true, false, false},
        {"DriverOrder", false, false, false, false, false},
        {"Key0001", false, false, false, true, true},
        {"KeyX001", false, false, false, false, true},
        {"Timeout", false, false, false, false, true},
        {".hidden", false, false, false, false, false},
        {"del_var", false, false, false, false, false},
        {"new_var", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_boot_var(c.name), c.boot);
        EXPECT_EQ(is_alt_boot_var(c.name), c.alt);
        EXPECT_EQ(is_driver_var(c.name), c.driver);
        EXPECT_EQ(is_key_var(c.name), c.key);
        EXPECT_EQ(is_other_var(c.name), c.other);
    }
}
