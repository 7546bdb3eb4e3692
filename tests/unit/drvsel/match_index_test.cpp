// The indexed matcher against the full walk over every device: random
// inventories (repeated IDs, sub-IDs, classes, revisions, configuration
// bytes) and random version 3.0 lines (any-values, byte checks inside and
// beyond the 64 bytes, all flag and boot-mode combinations) must get the
// same answer and the same warnings, in the same order.
#include "deviceindex.h"
#include "drvlist.h"
#include "fixtures.h"
#include "pcidevice.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace drvsel;
using drvsel_test::driverList;
using drvsel_test::FakeDevice;
using drvsel_test::MessageCapture;
using drvsel_test::ScratchDir;

namespace {

// Candidates gives positions in the inventory in rising order, not PCI addresses: 8086:100e is
// listed first, third and fifth, so the answer is 0, 2, 4. The indexed match needs this order to
// give its warnings in the same sequence as the full walk.
TEST(DeviceIndex, CandidatesKeepInventoryOrder) {
    ScratchDir dir;
    std::vector<FakeDevice> devs = {
        {0x0008, 0x8086, 0x100e}, {0x0010, 0x14e4, 0x1657}, {0x0018, 0x8086, 0x100e},
        {0x0020, 0x8086, 0x100f}, {0x0028, 0x8086, 0x100e}, {0x0030, 0x0000, 0xffff},
    };
    drvsel_test::writePciTree(dir.file("pci"), devs);
    CPCIDevice pci(dir.file("pci"));
    ASSERT_EQ(pci.Get(), 0);
    DeviceIndex index(pci);
    // The empty answers cover IDs that both occur but not on one device (8086:1657), a pair that
    // is absent although ffff is a listed device ID, and a vendor of 0x18086, which must not be
    // cut to 16 bits and taken for 0x8086.
    struct Case {
        uint32_t vendor, device;
        std::vector<int> want;
    } cases[] = {
        {0x8086, 0x100e, {0, 2, 4}}, {0x14e4, 0x1657, {1}}, {0x8086, 0x100f, {3}},
        {0x0000, 0xffff, {5}},       {0x8086, 0x1657, {}},  {0x14e4, 0x100e, {}},
        {0xffff, 0xffff, {}},        {0x18086, 0x100e, {}},
    };
    for (const Case& c : cases) {
        auto got = index.Candidates(c.vendor, c.device);
        EXPECT_EQ(std::vector<int>(got.begin(), got.end()), c.want) << std::hex << c.vendor << ":" << c.device;
    }
}

// The pools are small on purpose: vendors and devices form just 25 pairs, so 40 devices must share
// some of them, and random lines hit often enough. The values 0x0000 and 0xffff are the edges of
// the ID range.
struct Pools {
    std::vector<uint16_t> vendors{0x8086, 0x14e4, 0x10de, 0x0000, 0xffff};
    std::vector<uint16_t> devices{0x1000, 0x1001, 0x100e, 0x0000, 0xffff};
    std::vector<uint16_t> subIds{0x0000, 0x001e, 0x8086, 0xffff};
    std::vector<uint16_t> classes{0x0200, 0x0100, 0x0c03};
    std::vector<uint8_t> revisions{0x00, 0x01, 0x03, 0xff};
    std::vector<uint8_t> bytes{0x00, 0x01, 0x10, 0x7f, 0x80, 0xff};
};

template <class T>
T pick(std::mt19937& rng, const std::vector<T>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

std::vector<FakeDevice> randomDevices(std::mt19937& rng, const Pools& p, int count) {
    std::vector<FakeDevice> out;
    for (int i = 0; i < count; ++i) {
        // The address i + 1 differs for each device, so no two share a configuration file; 512 is
        // 0x200, the file 02/00.0.
        FakeDevice d{static_cast<unsigned>(i + 1), pick(rng, p.vendors), pick(rng, p.devices)};
        d.subVendor = pick(rng, p.subIds);
        d.subDevice = pick(rng, p.subIds);
        d.classId = pick(rng, p.classes);
        d.revision = pick(rng, p.revisions);
        // Offsets from 0x10 up leave vendor, device, revision and class alone but may overwrite
        // the subsystem IDs at 0x2c to 0x2f. That does no harm, because both matchers read the
        // same inventory.
        for (int k = 0; k < 4; ++k)
            d.bytes.push_back({std::uniform_int_distribution<int>(0x10, 0x3f)(rng), pick(rng, p.bytes)});
        out.push_back(d);
    }
    return out;
}

std::string hexOrAny(std::mt19937& rng, uint32_t value, int digits) {
    if (rng() % 2) return "*";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*x", digits, value);
    return buf;
}

// Builds one data line, for example
// "l0:5:8086:100e:*:001e:0200:*:10=7f,45>01:opt=1:linux/net:drv0.ko:debug=1". The second field
// runs from 0 to f, which covers the combinations of four flag bits, and zero to three byte checks
// follow the revision.
std::string randomLine(std::mt19937& rng, const Pools& p, int n) {
    char head[64];
    std::snprintf(head, sizeof head, "l%d:%x:%04x:%04x:", n, static_cast<unsigned>(rng() % 16),
                  pick(rng, p.vendors), pick(rng, p.devices));
    std::string line = head;
    line += hexOrAny(rng, pick(rng, p.subIds), 4) + ":";
    line += hexOrAny(rng, pick(rng, p.subIds), 4) + ":";
    line += hexOrAny(rng, pick(rng, p.classes), 4) + ":";
    line += hexOrAny(rng, pick(rng, p.revisions), 2) + ":";
    const int checks = static_cast<int>(rng() % 4);
    for (int k = 0; k < checks; ++k) {
        char piece[16];
        // Offsets up to 0x45: a few lie beyond the 64 bytes kept per device.
        std::snprintf(piece, sizeof piece, "%s%02x%c%02x", k ? "," : "", static_cast<unsigned>(rng() % 0x46),
                      "=!<>"[rng() % 4], pick(rng, p.bytes));
        line += piece;
    }
    line += ":opt=1:linux/net:drv" + std::to_string(n % 7) + ".ko:debug=1";
    return line;
}

struct DiffCase {
    unsigned seed;
    int devices;
    int lines;
};

TEST(DeviceIndex, AgreesWithTheFullWalkOnRandomListsAndDevices) {
    const Pools pools;
    // Sizes run from a single device to 512, the most an inventory accepts. A failure repeats from
    // the seed in its message as long as compiler and standard library stay the same, since
    // argument order and the distributions may differ between them.
    const DiffCase cases[] = {{1, 1, 400}, {2, 7, 400}, {3, 40, 600}, {4, 40, 600}, {5, 200, 300}, {6, 512, 300}};
    int matched = 0, tested = 0, warned = 0;
    for (const DiffCase& c : cases) {
        std::mt19937 rng(c.seed);
        ScratchDir dir;
        drvsel_test::writePciTree(dir.file("pci"), randomDevices(rng, pools, c.devices));
        CPCIDevice pci(dir.file("pci"));
        ASSERT_EQ(pci.Get(), 0);
        // A skipped device would quietly shrink the inventory that the comparison runs on.
        ASSERT_EQ(pci.GetDeviceCount(), c.devices);
        const DeviceIndex index(pci);
        std::vector<std::string> lines;
        for (int n = 0; n < c.lines; ++n) lines.push_back(randomLine(rng, pools, n));
        dir.write("list", driverList("3.0", lines));
        // The boot mode is given to the constructor, so the same file is opened and read again for
        // each mode.
        for (int bootMode : {BOOT_MODE_NONE, BOOT_MODE_PXE, BOOT_MODE_CD}) {
            CDrvListV3 list(dir.file("list"), bootMode);
            ASSERT_EQ(list.Open(), 0);
            while (list.GetDriverData() == 0 && !list.IsEOF()) {
                // Lines that are not OK are neither compared nor counted in tested.
                if (!list.IsOK()) continue;
                std::vector<std::string> walkMessages, indexMessages;
                bool walk, indexed;
                {
                    // Each capture has its own block, so the first is detached before the second
                    // attaches; the messages are copied out because they go away with it.
                    MessageCapture cap;
                    walk = list.IsMatch(pci);
                    walkMessages = cap.all();
                }
                {
                    MessageCapture cap;
                    indexed = list.IsMatch(pci, index);
                    indexMessages = cap.all();
                }
                ASSERT_EQ(walk, indexed) << "seed " << c.seed << " boot mode " << bootMode << " line "
                                         << list.GetLineNumber();
                ASSERT_EQ(walkMessages, indexMessages) << "seed " << c.seed << " line " << list.GetLineNumber();
                ++tested;
                matched += walk ? 1 : 0;
                warned += walkMessages.empty() ? 0 : 1;
            }
            list.Close();
        }
    }
    // The random cases reach both answers and the beyond-the-buffer warning.
    EXPECT_GT(matched, tested / 20);
    // Between 5 and 95 percent of the lines must match, or the agreement would say little about
    // one of the two answers.
    EXPECT_LT(matched, tested - tested / 20);
    EXPECT_GT(warned, 0);
}

}  // namespace
