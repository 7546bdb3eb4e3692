#include "smbios_uuid.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <sys/stat.h>

using namespace lanthorn;
using testutil::ScratchDir;

namespace {

// Puts a stand-in dmidecode first in PATH; it prints `output` and records
// the temporary files that exist while it runs.
class FakeDmidecode {
public:
    // Changes PATH for the whole process, so objects of this class must end in the reverse order
    // of their creation.
    explicit FakeDmidecode(const std::string& output) {
        // The text goes through a file and cat, so tabs, quotes and newlines in it need no shell
        // escaping.
        testutil::writeText(dir_.file("out.txt"), output);
        // The temporary file this call writes to is named on the command line
        // of the shell that runs the pipeline (our parent).
        std::string script = "#!/bin/sh\n"
                             "p=$(tr '\\0' ' ' < /proc/$PPID/cmdline | grep -o '/tmp/qpxgetUUIDinfo[0-9]*\\.ini')\n"
                             "echo \"$p\" >> '" + dir_.file("paths.txt") + "'\n"
                             "stat -c '%a %F' \"$p\" >> '" + dir_.file("seen.txt") + "'\n"
                             "cat '" + dir_.file("out.txt") + "'\n";
        std::string bin = dir_.file("dmidecode");
        testutil::writeText(bin, script);
        ::chmod(bin.c_str(), 0755);
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        const char* old = std::getenv("PATH");
        oldPath_ = old ? old : "";
        ::setenv("PATH", (dir_.path() + ":" + oldPath_).c_str(), 1);
    }
    // This body runs before dir_ is destroyed, so PATH no longer names the directory when it is
    // deleted.
    ~FakeDmidecode() { ::setenv("PATH", oldPath_.c_str(), 1); }
    std::string seen() const { return testutil::readText(dir_.file("seen.txt")); }
    // True when every temporary file a call used is gone again.
    bool allRemoved() const {
        // An empty line means the script found no file name on its parent's command line and
        // counts as a failure. Requiring n > 0 keeps the check from passing when the script never
        // ran.
        std::istringstream in(testutil::readText(dir_.file("paths.txt")));
        std::string p;
        int n = 0;
        while (std::getline(in, p)) {
            ++n;
            if (p.empty() || testutil::exists(p)) return false;
        }
        return n > 0;
    }

private:
    ScratchDir dir_;
    std::string oldPath_;
};

// uuidLine must bring its own tab and newline; an empty string leaves the UUID line out
// altogether.
std::string dmiOutput(const std::string& uuidLine, const std::string& dmiVer, const std::string& smbiosVer) {
    return "# dmidecode " + dmiVer + "\n"
           "Getting SMBIOS data from sysfs.\n"
           "SMBIOS " + smbiosVer + " present.\n"
           "\n"
           "Handle 0x0100, DMI type 1, 27 bytes\n"
           "System Information\n"
           "\tManufacturer: Dell Inc.\n"
           "\tProduct Name: PowerEdge R640\n"
           "\tVersion: Not Specified\n"
           "\tSerial Number: 7G0P162\n" +
           uuidLine +
           "\tWake-up Type: Power Switch\n"
           "\tSKU Number: SKU=NotProvided\n";
}

}  // namespace

// The first three groups are byte-swapped when dmidecode is at least 2.10 and SMBIOS at least 2.6,
// as far as these cases show; either one being older keeps the text order. 2.9 against 2.10 also
// proves that minor numbers are compared as integers, since as decimals 2.10 would be the smaller.
TEST(SmbiosUuid, NormalisationAndByteOrderByVersions) {
    struct C {
        const char* dmi;
        const char* smbios;
        const char* want;
    };
    const std::vector<C> cases = {
        {"2.12", "2.5", "4c4c4544-0047-3010-8036-b7c04f563132"},
        {"2.9", "2.7", "4c4c4544-0047-3010-8036-b7c04f563132"},
        {"2.12", "2.7", "44454c4c-4700-1030-8036-b7c04f563132"},
        {"3.3", "3.0", "44454c4c-4700-1030-8036-b7c04f563132"},
        {"2.10", "2.6", "44454c4c-4700-1030-8036-b7c04f563132"},
    };
    for (const auto& c : cases) {
        // A new object for each case gives empty logs, so allRemoved speaks for this call alone.
        FakeDmidecode fake(dmiOutput("\tUUID: 4C4C4544-0047-3010-8036-B7C04F563132\n", c.dmi, c.smbios));
        std::string out;
        ASSERT_EQ(0, QpGetUUIDInfo(out)) << c.dmi << "/" << c.smbios;
        EXPECT_EQ(c.want, out) << c.dmi << "/" << c.smbios;
        EXPECT_TRUE(fake.allRemoved()) << "temporary files left behind";
    }
}

TEST(SmbiosUuid, TemporaryFilesArePrivate) {
    FakeDmidecode fake(dmiOutput("\tUUID: 4C4C4544-0047-3010-8036-B7C04F563132\n", "3.3", "3.0"));
    std::string out;
    ASSERT_EQ(0, QpGetUUIDInfo(out));
    std::string seen = fake.seen();
    ASSERT_FALSE(seen.empty());
    std::size_t pos = 0, lines = 0;
    while ((pos = seen.find('\n', pos)) != std::string::npos) ++pos, ++lines;
    EXPECT_EQ(lines, 3u);  // the UUID and both version reads, one file at a time
    EXPECT_TRUE(fake.allRemoved());
    // Mode 600 is read and write for the owner alone. stat prints "regular empty file" for a file
    // without bytes and "regular file" otherwise, so the loop compares just the common beginning.
    std::istringstream in(seen);
    std::string line;
    while (std::getline(in, line)) EXPECT_EQ(0u, line.rfind("600 regular", 0)) << line;
}

// Tells a UUID that the firmware reports as not settable (-3) from one that is absent or malformed
// (-4). The temporary files must be gone on these error paths too.
TEST(SmbiosUuid, Failures) {
    struct C {
        const char* what;
        std::string output;
        int rc;
    };
    const std::vector<C> cases = {
        {"not settable", dmiOutput("\tUUID: Not Settable\n", "3.3", "3.0"), -3},
        {"no UUID line", dmiOutput("", "3.3", "3.0"), -4},
        {"bad character", dmiOutput("\tUUID: 4C4C4544-0047-3010-8036-B7C04F56313Z\n", "3.3", "3.0"), -4},
    };
    for (const auto& c : cases) {
        FakeDmidecode fake(c.output);
        std::string out;
        EXPECT_EQ(c.rc, QpGetUUIDInfo(out)) << c.what;
        EXPECT_TRUE(fake.allRemoved()) << c.what;
    }
}

TEST(SmbiosUuid, VersionFailureKeepsTextUnchanged) {
    // No "SMBIOS x.y present" line: the version cannot be read, no inversion.
    FakeDmidecode fake("# dmidecode 3.3\n\tUUID: 4C4C4544-0047-3010-8036-B7C04F563132\n");
    std::string out;
    // The call still succeeds and lowercases the digits; dmidecode 3.3 alone is not enough to
    // cause the swap.
    ASSERT_EQ(0, QpGetUUIDInfo(out));
    EXPECT_EQ("4c4c4544-0047-3010-8036-b7c04f563132", out);
}

TEST(SmbiosUuid, VersionReading) {
    FakeDmidecode fake("# dmidecode 3\nSMBIOS 2.7 present.\n");
    // Starting from -1 proves that the minor number is really written as 0 when the text is just
    // "3".
    int maj = -1, min = -1;
    ASSERT_EQ(0, DMIVersionGet("dmidecode", maj, min));
    EXPECT_EQ(3, maj);
    EXPECT_EQ(0, min);
    ASSERT_EQ(0, DMIVersionGet("smbios", maj, min));
    EXPECT_EQ(2, maj);
    EXPECT_EQ(7, min);
    EXPECT_EQ(-1, DMIVersionGet("bios", maj, min));
}

TEST(SmbiosUuid, EmptyVersionOutput) {
    FakeDmidecode fake("nothing useful\n");
    int maj = 0, min = 0;
    EXPECT_EQ(-6, DMIVersionGet("smbios", maj, min));
}

// The groups hold 4, 2, 2, 2 and 6 bytes, and the count says how many of them, from the left, get
// their bytes reversed. With 3, 00112233-4455-6677 becomes 33221100-5544-7766 and the rest stays.
TEST(SmbiosUuid, InvertGroups) {
    const std::string in = "00112233-4455-6677-8899-aabbccddeeff";
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "33221100-4455-6677-8899-aabbccddeeff"},
        {2, "33221100-5544-6677-8899-aabbccddeeff"},
        {3, "33221100-5544-7766-8899-aabbccddeeff"},
        {4, "33221100-5544-7766-9988-aabbccddeeff"},
        {5, "33221100-5544-7766-9988-ffeeddccbbaa"},
    };
    for (const auto& [groups, want] : cases) {
        std::string out;
        InvertUUIDSequence(in, out, groups);
        EXPECT_EQ(want, out) << groups;
    }
    // A count outside 1 to 5 must leave the output string as it was, not empty it.
    for (int bad : {0, 6, -1}) {
        std::string out = "untouched";
        InvertUUIDSequence(in, out, bad);
        EXPECT_EQ("untouched", out);
    }
    std::string out = "untouched";
    // The count is valid here, so it is the short input that must leave the output alone.
    InvertUUIDSequence("0011", out, 3);
    EXPECT_EQ("untouched", out);
}

TEST(SmbiosUuid, ParseUUIDText) {
    const std::uint8_t want[16] = {0x4c, 0x4c, 0x45, 0x44, 0x00, 0x4c, 0x10, 0x80,
                                   0x80, 0x53, 0xb3, 0xc0, 0x4f, 0x48, 0x47, 0x32};
    for (const char* good : {"4c4c4544-004c-1080-8053-b3c04f484732", "4C4C4544-004C-1080-8053-B3C04F484732",
                             "4c4c4544-004C-1080-8053-b3C04f484732"}) {
        std::uint8_t out[16] = {};
        ASSERT_EQ(0, ParseUUIDText(good, out)) << good;
        EXPECT_EQ(0, std::memcmp(want, out, 16)) << good;
    }
    // What the discovery falls back to when dmidecode gives nothing, and
    // every other text that is not a UUID: the bytes stay as they were.
    for (const char* bad : {"000000000000000000000000000000000000", "", "4c4c4544-004c-1080-8053-b3c04f48473",
                            "4c4c4544-004c-1080-8053-b3c04f4847321", "4c4c4544-004c-1080-8053+b3c04f484732",
                            "4c4c4544004c-1080-8053-b3c04f4847-32", "4c4c4544-004c-1080-8053-b3c04f48473g",
                            " c4c4544-004c-1080-8053-b3c04f484732", "4c4c4544-004c-1080-8053-b3c04f48473\n"}) {
        std::uint8_t out[16];
        std::memset(out, 0xa5, sizeof out);
        EXPECT_EQ(-1, ParseUUIDText(bad, out)) << bad;
        for (std::uint8_t b : out) EXPECT_EQ(0xa5, b) << bad;
    }
    // A NUL inside the text counts as a character, not as its end.
    std::string withNul("4c4c4544-004c-1080-8053-b3c04f48473\0", 36);
    std::uint8_t out[16];
    EXPECT_EQ(-1, ParseUUIDText(withNul, out));
}
