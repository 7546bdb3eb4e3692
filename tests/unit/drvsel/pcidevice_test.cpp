/*
 * Runs CPCIDevice on fabricated trees: writePciTree lays out the devices file and the
 * configuration files, Get reads them, and the getters then answer by position in the inventory.
 * Get returns 0 on success and otherwise a code for the kind of failure, with 201, 203, 205 and
 * 206 covered here. Where a test checks the messages of Get, its MessageCapture is created before
 * that call.
 */
#include "pcidevice.h"
#include "fixtures.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace drvsel;
using drvsel_test::FakeDevice;
using drvsel_test::MessageCapture;
using drvsel_test::ScratchDir;
using drvsel_test::writePciTree;

namespace {

TEST(PciInventory, DecodesAddressesAndIdentifiers) {
    ScratchDir dir;
    // The values follow the order of FakeDevice: address, vendor, device, subsystem vendor and
    // device, class, revision. Address 0x0010 is bus 0, device 2, function 0, because the low
    // three bits are the function.
    FakeDevice a{0x0010, 0x8086, 0x100e, 0x8086, 0x001e, 0x0200, 0x03};
    FakeDevice b{0xff09, 0x14e4, 0x1657, 0x103c, 0x22be, 0x0200, 0x01};
    // Offset 0x3f is 63, the last of the 64 bytes kept per device, so this shows that the end of
    // the data is read too.
    b.bytes = {{0x3f, 0x5a}};
    writePciTree(dir.path(), {a, b});
    CPCIDevice pci(dir.path());
    MessageCapture cap;
    ASSERT_EQ(pci.Get(), 0);
    ASSERT_EQ(pci.GetDeviceCount(), 2);
    EXPECT_EQ(pci.GetBus(0), 0);
    EXPECT_EQ(pci.GetDevice(0), 2);
    EXPECT_EQ(pci.GetFunction(0), 0);
    EXPECT_EQ(pci.GetBus(1), 0xff);
    EXPECT_EQ(pci.GetDevice(1), 1);
    EXPECT_EQ(pci.GetFunction(1), 1);
    EXPECT_EQ(pci.GetVendorID(1), 0x14e4);
    EXPECT_EQ(pci.GetDeviceID(1), 0x1657);
    EXPECT_EQ(pci.GetSubVendorID(1), 0x103c);
    EXPECT_EQ(pci.GetSubDeviceID(1), 0x22be);
    EXPECT_EQ(pci.GetClassID(1), 0x0200);
    EXPECT_EQ(pci.GetRevision(1), 0x01);
    EXPECT_EQ(pci.GetByteValue(1, 63), 0x5a);
    EXPECT_EQ(pci.GetByteValue(1, 0x2c), 0x3c);  // little-endian low byte of 0x103c
    EXPECT_TRUE(cap.has("[INF] config file   : " + dir.path() + "/ff/01.1"));
    EXPECT_TRUE(cap.has("[INF] PCI device( 1): ff:01.1 14e4:1657 103c:22be 0200 01"));
    EXPECT_TRUE(cap.has("[INF] Bus/Dev/Fnc No: ff09"));

    ::testing::internal::CaptureStdout();
    // The table goes to standard output and not through clsMsg, so it is captured with the means
    // of the test library.
    pci.Show();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Bus:Dev.Fnc\tVendor:Device\tSubsystem\tClass\tRev.\n"
              "00:02.0\t\t8086:100e\t8086:001e\t0200\t03\n"
              "ff:01.1\t\t14e4:1657\t103c:22be\t0200\t01\n");
}

TEST(PciInventory, ByteValueOutsideTheBufferWarnsAndGivesZero) {
    ScratchDir dir;
    writePciTree(dir.path(), {{0x0008, 0x1af4, 0x1000}});
    CPCIDevice pci(dir.path());
    ASSERT_EQ(pci.Get(), 0);
    // Created after Get, so the check for no messages speaks just for the read of byte 0.
    MessageCapture cap;
    EXPECT_EQ(pci.GetByteValue(0, 0), 0xf4);
    EXPECT_TRUE(cap.all().empty());
    EXPECT_EQ(pci.GetByteValue(0, 64), 0);
    EXPECT_TRUE(cap.has("[WRN] Warning: The parameter indicates outside the buffer. (0, 64)"));
    // The device position is checked as well: slots run from 0 to 511, so 512 is the first one
    // outside.
    EXPECT_EQ(pci.GetByteValue(512, 0), 0);
    EXPECT_TRUE(cap.has("(512, 0)"));
    EXPECT_EQ(pci.GetByteValue(0, -1), 0);
}

// An unreadable device costs a warning and not the whole inventory: Get still returns 0 and the
// count covers the two good devices. The list alternates bad and good, so a skip happens both
// before the first good device and between two good ones.
TEST(PciInventory, ShortOrMissingConfigurationSkipsTheDevice) {
    ScratchDir dir;
    FakeDevice shortCfg{0x0008, 0x1111, 0x2222};
    shortCfg.configSize = 48;
    FakeDevice noCfg{0x0018, 0x3333, 0x4444};
    noCfg.configSize = 0;
    writePciTree(dir.path(), {shortCfg, {0x0010, 0x8086, 0x100e}, noCfg, {0x0020, 0x10ec, 0x8139}});
    CPCIDevice pci(dir.path());
    MessageCapture cap;
    ASSERT_EQ(pci.Get(), 0);
    ASSERT_EQ(pci.GetDeviceCount(), 2);
    EXPECT_EQ(pci.GetVendorID(0), 0x8086) << "the next device takes the skipped slot";
    EXPECT_EQ(pci.GetVendorID(1), 0x10ec);
    EXPECT_TRUE(cap.has("[WRN] Warning: The size of read configration data doesn't suffice. (" + dir.path() +
                        "/00/01.0)"));
    EXPECT_TRUE(cap.has("[WRN] Warning: Cannot open configration file.(" + dir.path() + "/00/03.0)"));
}

TEST(PciInventory, DeviceCountLimit) {
    // The last count that is accepted and the first that is refused.
    for (int n : {512, 513}) {
        ScratchDir dir;
        std::vector<FakeDevice> devs;
        // The address i is unique up to 512, and using i as device ID as well lets the check on
        // slot 511 show that the last device kept its place.
        for (int i = 0; i < n; ++i) devs.push_back({static_cast<unsigned>(i), 0x8086, static_cast<uint16_t>(i)});
        writePciTree(dir.path(), devs);
        CPCIDevice pci(dir.path());
        MessageCapture cap;
        int ret = pci.Get();
        if (n == 512) {
            EXPECT_EQ(ret, 0);
            EXPECT_EQ(pci.GetDeviceCount(), 512);
            EXPECT_EQ(pci.GetDeviceID(511), 511);
        } else {
            // One device too many makes the call fail with 205 instead of cutting the list at 512.
            EXPECT_EQ(ret, 205);
            EXPECT_TRUE(cap.has("Error: Number of device is out of range."));
        }
    }
}

TEST(PciInventory, Failures) {
    ScratchDir dir;
    {
        CPCIDevice pci(dir.file("absent"));
        MessageCapture cap;
        EXPECT_EQ(pci.Get(), 201);
        EXPECT_TRUE(cap.has("Error: Cannot open devices file.(" + dir.file("absent") + "/devices)"));
    }
    {
        // A short line after a good device stops the reading with 203.
        writePciTree(dir.file("a"), {{0x0008, 0x8086, 0x1000}});
        // Appending keeps the good first line. The temporary stream is closed at the end of this
        // statement, so the lines are in the file before Get opens it.
        std::ofstream(dir.file("a/devices"), std::ios::app) << "0010\n0018\t80861001\n";
        CPCIDevice pci(dir.file("a"));
        MessageCapture cap;
        EXPECT_EQ(pci.Get(), 203);
        // The device read before the short line stays counted although Get failed.
        EXPECT_EQ(pci.GetDeviceCount(), 1);
        EXPECT_TRUE(cap.has("Error: The size of read devices data doesn't suffice."));
    }
    {
        // A short first line: no device at all, which reports 206.
        dir.write("b/devices", "0008\n");
        // The same kind of short line as above, but with no device before it, so the result is 206
        // and not 203.
        CPCIDevice pci(dir.file("b"));
        MessageCapture cap;
        EXPECT_EQ(pci.Get(), 206);
        EXPECT_TRUE(cap.has("Error: Cannot get device infomation."));
    }
    {
        // Devices listed but none readable: 206.
        FakeDevice d{0x0008, 0x8086, 0x1000};
        // Leaves the device in the devices file but writes no configuration file for it.
        d.configSize = 0;
        writePciTree(dir.file("c"), {d});
        CPCIDevice pci(dir.file("c"));
        EXPECT_EQ(pci.Get(), 206);
    }
    {
        // The file opens, so this is not 201; an empty list counts as having no device.
        dir.write("d/devices", "");
        CPCIDevice pci(dir.file("d"));
        EXPECT_EQ(pci.Get(), 206);
    }
}

TEST(PciInventory, OverlongDevicesLineCountsOnce) {
    ScratchDir dir;
    writePciTree(dir.path(), {{0x0008, 0x8086, 0x1000}, {0x0010, 0x8086, 0x1001}});
    std::string content = dir.read("devices");
    auto nl = content.find('\n');
    // The filler goes in before the newline, so the address and IDs at the start of the line stay
    // intact. What does not fit has to be skipped up to the newline, so that the second device is
    // read from its own line.
    content.insert(nl, std::string(3000, ' ') + "x");  // first line far beyond the buffer
    dir.write("devices", content);
    CPCIDevice pci(dir.path());
    ASSERT_EQ(pci.Get(), 0);
    EXPECT_EQ(pci.GetDeviceCount(), 2);
    EXPECT_EQ(pci.GetDeviceID(1), 0x1001);
}

}  // namespace
