#include "applier/nmconnection.h"

#include <gtest/gtest.h>
#include <string>

TEST(CalcPrefixIPv4, MasksToPrefixLengths) {
    struct {
        const char* mask;
        int prefix;
    } cases[] = {
        {"255.255.255.0", 24},
        {"255.255.255.192", 26},
        {"255.0.0.0", 8},
        {"255.255.255.255", 32},
        {"255.255.240.0", 20},
        {"128.0.0.0", 1},
        {"0.0.0.0", 0},
        {"", 0},
        // Non-contiguous masks: the bits from the top down to the lowest set
        // bit, gaps included.
        {"255.0.255.0", 24},
        {"255.255.0.255", 32},
        {"0.0.0.1", 32},
        {"255.255.255.17", 32},
        {"0.255.0.0", 16},
        {"255.255.254.64", 26},
        // Fewer than four numbers: the missing ones are 0.
        {"255.255", 16},
        {"255.255.255", 24},
        // Reading stops at a part that is no number.
        {"255.x.255.0", 8},
        {"255.255.255.0 junk", 24},
        // A number counts by its low eight bits, so the result stays 0..32.
        {"255.255.255.256", 24},
        {"255.255.255.-64", 26},
        {"255.255.255.99999999999999999999", 32},
    };
    for (auto& c : cases) EXPECT_EQ(calcPrefixIPv4(c.mask), c.prefix) << c.mask;
}

TEST(CalcPrefixIPv4, ReadsOnlyTheFirstSixteenCharacters) {
    EXPECT_EQ(kNetmaskTextMax, 16u);
    // "255.255.255.0000" is 16 characters; the 1 after it is never read.
    EXPECT_EQ(calcPrefixIPv4("255.255.255.00001"), 24);
    EXPECT_EQ(calcPrefixIPv4("255.255.255.0001"), 32);
    EXPECT_EQ(calcPrefixIPv4(nullptr), 0);
}

namespace {

struct Lookup {
    int result;
    std::string name;
};

Lookup lookup(const std::string& listing, const char* ifname) {
    char buf[kNMConnectionNameSize] {};
    int r = connectionOfDevice(listing, ifname, buf);
    return {r, buf};
}

}  // namespace

TEST(ConnectionOfDevice, ExactDeviceMatchAndConnectionName) {
    const std::string listing =
        "lo:lo\nens30:other\nens3x:x\nens3:Wired connection 1\nens4:\nens5:lab:net \\ 2\n";
    struct {
        const char* ifname;
        int result;
        const char* name;
    } cases[] = {
        {"ens3", kNMNameFound, "Wired connection 1"},   // not ens30 or ens3x
        {"ens4", kNMNameNone, ""},                       // device without connection
        {"ens5", kNMNameFound, "lab:net \\ 2"},          // split at the first ":" only
        {"ens9", kNMNameNone, ""},                       // no line for the device
        {"ens", kNMNameNone, ""},
    };
    for (auto& c : cases) {
        Lookup l = lookup(listing, c.ifname);
        EXPECT_EQ(l.result, c.result) << c.ifname;
        EXPECT_EQ(l.name, c.name) << c.ifname;
    }
    EXPECT_EQ(lookup("", "ens3").result, kNMNameNone);
    EXPECT_EQ(lookup("ens3 without colon\n", "ens3").result, kNMNameNone);
}

TEST(ConnectionOfDevice, OnlyTheFirstLineOfTheDeviceCounts) {
    EXPECT_EQ(lookup("ens3:\nens3:second\n", "ens3").result, kNMNameNone);
    Lookup l = lookup("ens3:first\nens3:second\n", "ens3");
    EXPECT_EQ(l.result, kNMNameFound);
    EXPECT_EQ(l.name, "first");
}

TEST(ConnectionOfDevice, NameLengthLimits) {
    const std::string longest(kNMConnectionNameMax, 'c');
    Lookup l = lookup("ens3:" + longest + "\n", "ens3");
    EXPECT_EQ(l.result, kNMNameFound);
    EXPECT_EQ(l.name, longest);
    // One more character would leave no room for the terminating NUL.
    l = lookup("ens3:" + longest + "c\n", "ens3");
    EXPECT_EQ(l.result, kNMNameTooLong);
    EXPECT_EQ(l.name, "");
}

TEST(ConnectionOfDevice, LineWithoutNewline) {
    // The last line of the listing without its newline.
    EXPECT_EQ(lookup("ens3:eth", "ens3").result, kNMNameNone);
    // A line longer than kNMDeviceLineMax is read in pieces, each a line of
    // its own: the first piece has no newline.
    const std::string huge = "ens3:" + std::string(kNMDeviceLineMax, 'n') + "\n";
    EXPECT_EQ(lookup(huge, "ens3").result, kNMNameNone);
    // A line of exactly kNMDeviceLineMax characters keeps its newline.
    EXPECT_EQ(lookup("ens3:" + std::string(kNMDeviceLineMax - 6, 'n') + "\n", "ens3").result, kNMNameTooLong);
    const std::string tail = std::string(kNMDeviceLineMax, 'x') + "ens4:y\n";
    EXPECT_EQ(lookup(tail, "ens4").name, "y");
}
