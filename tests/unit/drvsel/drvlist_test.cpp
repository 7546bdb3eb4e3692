/*
 * Follows a driver list from its header, through its data lines, to the match against PCI devices.
 * Header tests compare GetHeaderData with ChkFormatVersion, which also picks the reader class for
 * the version. Line tests read a single line through readLine and look at the parsed fields, and
 * the matching tests build on the same helper with a fake PCI tree. Each GetDriverData call
 * consumes one line of the file, header lines included, so results always describe the line read
 * last.
 */
#include "chkdrvlst.h"
#include "drvlist.h"
#include "fixtures.h"
#include "pcidevice.h"
#include "settings.h"

#include <gtest/gtest.h>

using namespace drvsel;
using drvsel_test::driverList;
using drvsel_test::FakeDevice;
using drvsel_test::MessageCapture;
using drvsel_test::ScratchDir;

namespace {

// ---------------------------------------------------------------- header

struct HeaderCase {
    const char* name;
    std::string content;
    int headerCode;     // GetHeaderData
    int versionCode;    // ChkFormatVersion
    // Compared just for header codes 0 and 306; in the other cases the values are fillers.
    unsigned major, minor;
    const char* message;
};

TEST(DriverListHeader, TableOfCases) {
    // Four lines which, with the version line in front, make up the five-line header.
    const std::string comments = "#\n#\n#\n#\n";
    // 2.10 is minor version 10, not 2.1: the header reads well, but no reader supports it (307). A
    // header without a version counts as 1.0 and gives a warning. 18446744073709551616 is 2^64 and
    // would wrap to 0, turning 3.x into a valid 3.0; the major number 2^64 + 3 would likewise wrap
    // to 3. A line without its newline is reported in the same way as one that is too long (305).
    const HeaderCase cases[] = {
        {"2.00", "# Format Version : 2.00\n" + comments, 0, 0, 2, 0, "Driver List Format Version: 2.00"},
        {"3.0 without blanks", "#Format Version:3.0\n" + comments + "x\n", 0, 0, 3, 0, ""},
        {"1.0 with trailing text", "#  Format  Version  :  1.0 (old)\n" + comments, 0, 0, 1, 0, ""},
        {"no version line", "# driver list\n" + comments, 0, 0, 1, 0,
         "Warning(line:1): Cannot get format version for driver list file in file header."},
        {"2.10", "# Format Version : 2.10\n" + comments, 0, 307, 2, 10,
         "Error: Not coressponding drivers list format version. (2.10)"},
        {"4.0", "# Format Version : 4.0\n" + comments, 0, 307, 4, 0, ""},
        {"0.5", "# Format Version : 0.5\n" + comments, 303, 303, 0, 0,
         "Error: driver list format version is out of range. (0.05)"},
        {"minor 100", "# Format Version : 1.100\n" + comments, 303, 303, 0, 0, "out of range"},
        {"major 65536", "# Format Version : 65536.0\n" + comments, 303, 303, 0, 0, "out of range"},
        {"minor of 2^64", "# Format Version : 3.18446744073709551616\n" + comments, 303, 303, 0, 0, "out of range"},
        {"major of 2^64", "# Format Version : 18446744073709551619.0\n" + comments, 303, 303, 0, 0, "out of range"},
        {"three lines", "# Format Version : 2.0\n#\n#\n", 306, 306, 2, 0, "Error: Illegal header line count.(3)"},
        {"empty file", "", 306, 306, 1, 0, "Error: Illegal header line count.(0)"},
        {"1023-character line", "# Format Version : 2.0 " + std::string(1000, 'x') + "\n" + comments, 305, 305, 0,
         0, "DrvLst(line 1): Error: line data is overflow."},
        {"last header line without newline", "# Format Version : 2.0\n#\n#\n#\n#", 305, 305, 2, 0,
         "DrvLst(line 5): Error: line data is overflow."},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("list", c.content);
        ClearSettings();
        // ChkFormatVersion receives no path, so it has to find the list through this global.
        gucDrvLstName = dir.file("list");
        MessageCapture cap;
        ::testing::internal::CaptureStderr();
        CDrvList header(gucDrvLstName, BOOT_MODE_NONE);
        EXPECT_EQ(header.GetHeaderData(), c.headerCode);
        // With 306 the version line has already been parsed, or the default 1.0 applies, so the
        // numbers still mean something although the header is too short.
        if (c.headerCode == 0 || c.headerCode == 306) {
            EXPECT_EQ(header.GetMajorVersion(), c.major);
            EXPECT_EQ(header.GetMinorVersion(), c.minor);
        }
        std::unique_ptr<CDrvList> list;
        EXPECT_EQ(ChkFormatVersion(list), c.versionCode);
        ::testing::internal::GetCapturedStderr();
        // A reader is handed out on success and the pointer stays null on each failure, so callers
        // may test either one.
        EXPECT_EQ(list != nullptr, c.versionCode == 0);
        // The capture spans both calls above, so the message may come from either of them.
        if (*c.message) {
            EXPECT_TRUE(cap.has(c.message)) << ::testing::PrintToString(cap.all());
        }
    }
}

TEST(DriverListHeader, LineOf1022CharactersFits) {
    ScratchDir dir;
    std::string line = "# Format Version : 3.0 ";
    // Brings the line to 1022 characters, so kDrvLineReadMax is 1023 and the line with its newline
    // just fills it. One more character is the 305 case in the table above.
    line += std::string(kDrvLineReadMax - 1 - line.size(), 'x');
    ASSERT_EQ(line.size(), 1022u);
    dir.write("list", line + "\n#\n#\n#\n#\n");
    CDrvList header(dir.file("list"), BOOT_MODE_NONE);
    EXPECT_EQ(header.GetHeaderData(), 0);
    EXPECT_EQ(header.GetMajorVersion(), 3u);
}

TEST(DriverListHeader, VersionTableSelectsTheClass) {
    for (const char* v : {"1.0", "2.0", "3.00"}) {
        ScratchDir dir;
        dir.write("list", driverList(v, {}));
        ClearSettings();
        gucDrvLstName = dir.file("list");
        std::unique_ptr<CDrvList> list;
        ASSERT_EQ(ChkFormatVersion(list), 0);
        // Takes the first character as the major version, which works for single digits.
        int major = v[0] - '0';
        // Together the three checks demand exactly one matching type. They would fail if one
        // reader class were derived from another, as the cast to the base would then succeed too.
        EXPECT_EQ(dynamic_cast<CDrvListV1*>(list.get()) != nullptr, major == 1);
        EXPECT_EQ(dynamic_cast<CDrvListV2*>(list.get()) != nullptr, major == 2);
        EXPECT_EQ(dynamic_cast<CDrvListV3*>(list.get()) != nullptr, major == 3);
    }
}

// ---------------------------------------------------------------- data lines

// Reads one data line with a reader of the given version; returns the list.
std::unique_ptr<CDrvList> readLine(ScratchDir& dir, int major, const std::string& line, int bootMode = 0) {
    dir.write("list", driverList(std::to_string(major) + ".0", {line}));
    std::unique_ptr<CDrvList> list;
    // The file name is fixed, so a second call with the same directory overwrites the earlier
    // list.
    const std::string path = dir.file("list");
    // The reader is created directly, without the version check, so the test decides which layout
    // applies. major must be 1, 2 or 3, or list stays null and the call below fails.
    if (major == 1) list = std::make_unique<CDrvListV1>(path, bootMode);
    if (major == 2) list = std::make_unique<CDrvListV2>(path, bootMode);
    if (major == 3) list = std::make_unique<CDrvListV3>(path, bootMode);
    EXPECT_EQ(list->Open(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list->GetDriverData(), 0);
    return list;
}

struct LineCase {
    int major;
    std::string line;
    bool valid;
    // Empty means that no message is checked, not that none may appear.
    std::string message;
};

TEST(DriverListLines, Validity) {
    const std::string name64(64, 'n'), name65(65, 'n');
    // Version 1 needs 7 fields, version 2 needs 12 and version 3 needs 13. An empty piece after
    // the last colon does not count, so "e1000.ko:" ends a version 3 line at 12 fields, while
    // "e1000.ko::" completes the empty thirteenth. Numbers are hexadecimal with a limit for each
    // field: ff fits a revision and 100 does not. 100000000 is 2^32 and must be refused, not
    // wrapped to 0. A # starts a comment anywhere, so 2c#86 loses the rest of its line.
    const LineCase cases[] = {
        {1, "1:8086:100e:-o:linux/e1000:x:e1000.ko", true, ""},
        {1, "1:8086:100e:::x:e1000.ko,mii.ko", true, ""},
        {1, "1:zz86:100e:::x:e1000.ko", false, "DrvLst(line:6): Illegal word for Hex data.(zz86)"},
        {1, "1:8086:100e:::x", false, ""},                   // 6 fields
        {1, "1:8086:100e:::x:", false, ""},                  // empty remainder does not count
        {1, "10:8086:100e:::x:a", false, "DrvLst(line:6): Value is overflow.(10)"},
        {1, "1:18086:100e:::x:a", false, "Value is overflow.(18086)"},
        {1, "1:-1:100e:::x:a", false, "Value is overflow.(-1)"},
        {1, "1:100000000:100e:::x:a", false, "Value is overflow"},  // no wrap to 0
        {1, "1:0x8086: 100e :::x:a", true, ""},
        {2, "x:9:8086:100e:*:*:*:*::::e1000.ko", true, ""},
        {2, "x:9:8086:100e:*:*:*:*:::", false, ""},          // 11 fields
        {2, "x:9:8086:100e:**:*:*:*::::e1000.ko", false, "Illegal word for Hex data.(**)"},
        {2, "x:9:8086:100e:*:*:*:100::::e1000.ko", false, "Value is overflow.(100)"},
        {2, "x:9:8086:100e:*:*:*:ff::::e1000.ko", true, ""},
        {2, "x:9:8086:100e:*:*:*:*:2c~86:::e1000.ko", false, "DrvLst(line:6): Unknown byte check operator. (~)"},
        {2, "x:9:8086:100e:*:*:*:*:2c#86:::e1000.ko", false, ""},  // cut as a comment: too few fields
        {2, "x:9:8086:100e:*:*:*:*:2c:::e1000.ko", false,
         "DrvLst(line:6): Illegal format byte check field. (2c)"},
        {2, "x:9:8086:100e:*:*:*:*:2c=:::e1000.ko", false, "Illegal format byte check field. (2c=)"},
        {2, "x:9:8086:100e:*:*:*:*:2c=8600:::e1000.ko", false, "Value is overflow.(2c=8600)"},
        {2, "x:9:8086:100e:*:*:*:*::::" + name64, true, ""},
        {2, "x:9:8086:100e:*:*:*:*::::a.ko," + name65, false, "Value is overflow.(" + name65 + ")"},
        {3, "x:9:8086:100e:*:*:*:*::::e1000.ko:", false, ""},  // 12 fields
        {3, "x:9:8086:100e:*:*:*:*::::e1000.ko::", true, ""},
        {3, "x:9:8086:100e:*:*:*:*::::e1000.ko:debug=1", true, ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ": " + c.line);
        ScratchDir dir;
        MessageCapture cap;
        ::testing::internal::CaptureStderr();
        auto list = readLine(dir, c.major, c.line);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(list->IsOK(), c.valid);
        // Header lines are read by the same calls but do not count as valid entries, so six reads
        // give at most 1.
        EXPECT_EQ(list->GetValidCount(), c.valid ? 1 : 0);
        if (!c.message.empty()) {
            EXPECT_TRUE(cap.has(c.message)) << ::testing::PrintToString(cap.all());
        }
    }
}

TEST(DriverListLines, VersionLayouts) {
    ScratchDir dir;
    {
        // This layout has no sub IDs, class, revision or byte checks, so their getters must report
        // "any value" and an empty list. Matching then ignores them.
        auto l = readLine(dir, 1, "9:8086:100e:-f opt:linux/e1000:ignored:e1000.ko,mii.ko # comment");
        ASSERT_TRUE(l->IsOK());
        EXPECT_EQ(l->Flags(), 9u);
        EXPECT_EQ(l->VendorID(), 0x8086u);
        EXPECT_EQ(l->DeviceID(), 0x100eu);
        EXPECT_EQ(l->SubVendorID(), kAnyValue);
        EXPECT_EQ(l->Revision(), kAnyValue);
        EXPECT_TRUE(l->ByteChecks().empty());
        EXPECT_EQ(l->InsmodOption(), "-f opt");
        EXPECT_EQ(l->DownloadPath(), "linux/e1000");
        // The comment is cut at the #, but the blank before it stays part of the last name.
        EXPECT_EQ(l->DriverNames(), (std::vector<std::string>{"e1000.ko", "mii.ko "}));
        EXPECT_EQ(l->DriverOption(), "");
    }
    {
        // Byte checks are separated by commas, each made of an offset, an operator and a value in
        // hexadecimal: 2d!80 means that the byte at 0x2d must differ from 0x80.
        auto l = readLine(dir, 2, "v:5:14e4:1657:103c:*:0200:01:2c=86,2d!80:io=1:bcm/tg3:tg3.ko:extra:more");
        ASSERT_TRUE(l->IsOK());
        EXPECT_EQ(l->Flags(), 5u);
        EXPECT_EQ(l->SubVendorID(), 0x103cu);
        EXPECT_EQ(l->SubDeviceID(), kAnyValue);
        EXPECT_EQ(l->ClassID(), 0x0200u);
        EXPECT_EQ(l->Revision(), 1u);
        ASSERT_EQ(l->ByteChecks().size(), 2u);
        EXPECT_EQ(l->ByteChecks()[0].offset, 0x2c);
        EXPECT_EQ(l->ByteChecks()[0].op, BYTECHK_EQ);
        EXPECT_EQ(l->ByteChecks()[0].value, 0x86);
        EXPECT_EQ(l->ByteChecks()[1].offset, 0x2d);
        EXPECT_EQ(l->ByteChecks()[1].op, BYTECHK_NE);
        EXPECT_EQ(l->ByteChecks()[1].value, 0x80);
        EXPECT_EQ(l->InsmodOption(), "io=1");
        EXPECT_EQ(l->DownloadPath(), "bcm/tg3");
        EXPECT_EQ(l->DriverNames(), (std::vector<std::string>{"tg3.ko"}));
        EXPECT_EQ(l->DriverOption(), "") << "the thirteenth field of a 2.0 line is ignored";
    }
    {
        // The driver option is taken whole, blanks included, so several module parameters fit into
        // one field.
        auto l = readLine(dir, 3, "v:1:8086:10d3:*:*:*:*:08<05,40>00:::e1000e.ko:IntMode=1 InterruptThrottleRate=3");
        ASSERT_TRUE(l->IsOK());
        ASSERT_EQ(l->ByteChecks().size(), 2u);
        EXPECT_EQ(l->ByteChecks()[0].op, BYTECHK_LT);
        EXPECT_EQ(l->ByteChecks()[1].op, BYTECHK_GT);
        EXPECT_EQ(l->ByteChecks()[1].offset, 0x40) << "offsets above 63 are accepted";
        EXPECT_EQ(l->DriverOption(), "IntMode=1 InterruptThrottleRate=3");
    }
}

TEST(DriverListLines, NamesBeyondTheLimitAreIgnored) {
    ScratchDir dir;
    std::string names;
    // Builds d0 to d69, six more than the limit of 64. The surplus is dropped from the end and the
    // line stays valid, which makes d63 the last name kept.
    for (int i = 0; i < 70; ++i) names += (i ? "," : "") + std::string("d") + std::to_string(i);
    auto l = readLine(dir, 2, "x:0:0:0:*:*:*:*:::p:" + names);
    ASSERT_TRUE(l->IsOK());
    ASSERT_EQ(l->DriverNames().size(), kMaxDriverNames);
    EXPECT_EQ(l->DriverNames().back(), "d63");
}

TEST(DriverListLines, ShowSettingFormat) {
    ScratchDir dir;
    ::testing::internal::CaptureStdout();
    // The first field is not printed, and numbers are padded to the width of their field, so
    // revision 3 appears as 03. The second line has no driver names and no option, and its output
    // stops after the path without a colon for either.
    readLine(dir, 3, "x:9:8086:100e:*:001e:*:3:2c=86,2d!80:-f:linux/e1000:e1000.ko,mii.ko:debug=1")->ShowSetting();
    readLine(dir, 2, "x:0:8086:100e:1234:*:0200:*:::::")->ShowSetting();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "9:8086:100e:*:001e:*:03:2c=86,2d!80:-f:linux/e1000:e1000.ko,mii.ko:debug=1\n"
              "0:8086:100e:1234:*:0200:*:::\n");
}

TEST(DriverListLines, LastLineWithoutNewlineEndsTheReading) {
    ScratchDir dir;
    dir.write("list", driverList("2.0", {"x:0:0:0:*:*:*:*:::p:a.ko"}) + "x:0:0:0:*:*:*:*:::p:b.ko");
    CDrvListV2 list(dir.file("list"), 0);
    ASSERT_EQ(list.Open(), 0);
    int ret = 0;
    // Needs both conditions: the read error ends the loop here, and IsEOF() would end it for a
    // list that closes with a newline.
    while (ret == 0 && !list.IsEOF()) {
        ::testing::internal::CaptureStderr();
        ret = list.GetDriverData();
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(ret, 305);
    // The entry before the unfinished line stays counted, and the unfinished one is not added
    // although its fields are complete.
    EXPECT_EQ(list.GetValidCount(), 1);
    EXPECT_EQ(list.Close(), 0);
}

TEST(DriverListLines, CarriageReturnEndsTheLine) {
    ScratchDir dir;
    // driverList adds the newline, so this is a line from a file with CR LF endings. A carriage
    // return left on the name would make it a different file name.
    auto l = readLine(dir, 2, "x:0:8086:100e:*:*:*:*:::p:e1000.ko\r");
    ASSERT_TRUE(l->IsOK());
    EXPECT_EQ(l->DriverNames(), (std::vector<std::string>{"e1000.ko"}));
}

// ---------------------------------------------------------------- matching

class Matching : public ::testing::Test {
protected:
    void SetUp() override {
        FakeDevice nic{0x0010, 0x8086, 0x100e, 0x8086, 0x001e, 0x0200, 0x03};
        // Gives offset 0x3f a known value, 0x10, for the comparisons in ByteChecks.
        nic.bytes = {{0x3f, 0x10}};
        // Differs from the first device in its vendor, device, sub IDs and revision, so a match
        // that mixes values of two devices shows up.
        FakeDevice other{0x0018, 0x14e4, 0x1657, 0x103c, 0x22be, 0x0200, 0x01};
        // The tree must be written before Get() reads it. The pci member was constructed earlier
        // and until now holds just the path.
        drvsel_test::writePciTree(dir.file("pci"), {nic, other});
        ASSERT_EQ(pci.Get(), 0);
    }
    bool matches(const std::string& line, int bootMode = 0) {
        auto l = readLine(dir, 2, line, bootMode);
        // Without this check a rejected line could pass for a correct "no match".
        EXPECT_TRUE(l->IsOK()) << line;
        return l->IsMatch(pci);
    }
    ScratchDir dir;
    // Must stay below dir, because members are initialised in order of declaration and this one
    // uses dir.
    CPCIDevice pci{dir.file("pci")};
};

TEST_F(Matching, Identifiers) {
    EXPECT_TRUE(matches("x:1:8086:100e:*:*:*:*:::p:a"));
    EXPECT_TRUE(matches("x:1:8086:100e:8086:001e:0200:03:::p:a"));
    EXPECT_TRUE(matches("x:1:14e4:1657:103c:*:*:01:::p:a")) << "second device";
    EXPECT_FALSE(matches("x:1:8086:100f:*:*:*:*:::p:a"));
    // 103c does exist in the tree, but on the second device. Identifiers must agree within one
    // device, not across the tree.
    EXPECT_FALSE(matches("x:1:8086:100e:103c:*:*:*:::p:a")) << "sub vendor of the other device";
    EXPECT_FALSE(matches("x:1:8086:100e:*:*:0100:*:::p:a"));
    EXPECT_FALSE(matches("x:1:8086:100e:*:*:*:04:::p:a"));
}

TEST_F(Matching, ByteChecks) {
    EXPECT_TRUE(matches("x:1:8086:100e:*:*:*:*:2c=86,2d=80:::a")) << "0x8086 little-endian at 0x2c";
    EXPECT_FALSE(matches("x:1:8086:100e:*:*:*:*:2c=86,2d!80:::a"));
    EXPECT_TRUE(matches("x:1:8086:100e:*:*:*:*:3f<11,3f>0f:::a"));
    EXPECT_FALSE(matches("x:1:8086:100e:*:*:*:*:3f<10:::a"));
    EXPECT_FALSE(matches("x:1:8086:100e:*:*:*:*:3f>10:::a"));
    EXPECT_TRUE(matches("x:1:8086:100e:*:*:*:*:08>02:::a")) << "unsigned compare of the revision byte";
    EXPECT_TRUE(matches("x:1:8086:100e:*:*:*:*:40=00:::a")) << "offset beyond the buffer reads 0";
    EXPECT_FALSE(matches("x:1:8086:100e:*:*:*:*:40!00:::a"));
}

TEST_F(Matching, FlagsAndBootMode) {
    // flags 0: every machine, whatever the boot mode and devices.
    EXPECT_TRUE(matches("x:0:dead:beef:*:*:*:*:::p:a", BOOT_MODE_PXE));
    // c is 8 + 4 with the lowest bit clear. That bit asks for a device match, and without it the
    // boot mode bits are ignored as well, so even PXE mode matches.
    EXPECT_TRUE(matches("x:c:dead:beef:*:*:*:*:::p:a", BOOT_MODE_PXE));
    // flags 9: built into the PXE kernel.
    EXPECT_FALSE(matches("x:9:8086:100e:*:*:*:*:::p:a", BOOT_MODE_PXE));
    // 9 is 8 + 1: bit 8 excludes the driver in PXE mode, and bit 1 requires the device. In CD mode
    // or with no mode set, just the device decides.
    EXPECT_TRUE(matches("x:9:8086:100e:*:*:*:*:::p:a", BOOT_MODE_CD));
    EXPECT_TRUE(matches("x:9:8086:100e:*:*:*:*:::p:a", BOOT_MODE_NONE));
    // The boot mode permits the driver here, so it is the absent device that rules it out.
    EXPECT_FALSE(matches("x:9:dead:beef:*:*:*:*:::p:a", BOOT_MODE_CD));
    // flags 5: built into the CD kernel.
    EXPECT_FALSE(matches("x:5:8086:100e:*:*:*:*:::p:a", BOOT_MODE_CD));
    // 5 is 4 + 1, where bit 4 excludes CD mode in the way that bit 8 excludes PXE.
    EXPECT_TRUE(matches("x:5:8086:100e:*:*:*:*:::p:a", BOOT_MODE_PXE));
    // bit 1 has no effect.
    EXPECT_TRUE(matches("x:3:8086:100e:*:*:*:*:::p:a", BOOT_MODE_PXE));
}

}  // namespace
