/*
 * Checks how device paths are read from a list file and how a disk number is turned into one of
 * them. GenerateDeviceName delivers one line for each call, so readAll() repeats it on one stream
 * until a result other than 1 ends the list. ConvertDeviceName takes the path of the list and a
 * number counted from 1. Its tests use real files, a socket and a fifo in a temporary directory,
 * because the result depends on whether a listed device exists and can be opened.
 */
#include "bootenv/devicelist.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <cstdio>

using bootenv::ConvertDeviceName;
using bootenv::GenerateDeviceName;

namespace {

// Result of one read. The text is filled only for 1 (a path) and 0 (the #EOF line); for the
// negative codes it stays empty.
struct Line {
    int rc;
    std::string text;
};

std::vector<Line> readAll(const std::string& content, std::size_t size) {
    std::vector<Line> out;
    std::FILE* f = fmemopen(const_cast<char*>(content.data()), content.size(), "r");
    if (content.empty()) f = std::fopen("/dev/null", "r");
    std::vector<char> buf(size + 1);
    // The bound keeps a reader that never reports an end from looping forever. The longest table
    // row needs three calls.
    for (int guard = 0; guard < 10; ++guard) {
        int rc = GenerateDeviceName(f, buf.data(), size);
        out.push_back({rc, rc == 1 || rc == 0 ? std::string(buf.data()) : ""});
        if (rc != 1) break;
    }
    std::fclose(f);
    return out;
}

}  // namespace

// The size includes the terminator: with 10, "/dev/sdaa" has nine characters and fits, while
// "/dev/sdaaa" has ten and gives -3. A last line without its newline counts as end of file, -2,
// even when it reads #EOF.
TEST(GenerateDeviceName, LinesAndEnds) {
    struct Case {
        const char* name;
        std::string content;
        std::size_t size;
        std::vector<Line> expected;
    } cases[] = {
        {"two devices and the end", "/dev/sda\n/dev/sdb\n#EOF\n/dev/sdc\n", 64,
         {{1, "/dev/sda"}, {1, "/dev/sdb"}, {0, "#EOF"}}},
        {"end of file without #EOF", "/dev/sda\n", 64, {{1, "/dev/sda"}, {-2, ""}}},
        {"empty file", "", 64, {{-2, ""}}},
        {"last line without newline", "/dev/sda\n/dev/sdb", 64, {{1, "/dev/sda"}, {-2, ""}}},
        {"#EOF without newline", "#EOF", 64, {{-2, ""}}},
        {"line that just fits", "/dev/sdaa\n#EOF\n", 10, {{1, "/dev/sdaa"}, {0, "#EOF"}}},
        {"line one too long", "/dev/sdaaa\n#EOF\n", 10, {{-3, ""}}},
        {"#EOF with trailing text is a path", "#EOFX\n#EOF\n", 64, {{1, "#EOFX"}, {0, "#EOF"}}},
    };
    for (const auto& c : cases) {
        auto got = readAll(c.content, c.size);
        // Must stop the test on a mismatch, because the loop below indexes the expected lines by
        // the number of lines read.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rc, c.expected[i].rc) << c.name << " line " << i;
            EXPECT_EQ(got[i].text, c.expected[i].text) << c.name << " line " << i;
        }
    }
}

TEST(GenerateDeviceName, MissingArguments) {
    char buf[8];
    EXPECT_EQ(GenerateDeviceName(nullptr, buf, sizeof buf), -1);
    std::FILE* f = std::fopen("/dev/null", "r");
    EXPECT_EQ(GenerateDeviceName(f, nullptr, 8), -1);
    EXPECT_EQ(GenerateDeviceName(f, buf, 0), -1);
    std::fclose(f);
}

TEST(GenerateDeviceName, LongestPathFitsTheListBuffer) {
    // The slash and the d's together make exactly kMaxDevicePath characters, so a buffer one
    // larger just holds the path and its terminator. One more d must give -3.
    std::string path = "/" + std::string(bootenv::kMaxDevicePath - 1, 'd');
    auto got = readAll(path + "\n#EOF\n", bootenv::kMaxDevicePath + 1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rc, 1);
    EXPECT_EQ(got[0].text, path);
    auto tooLong = readAll(path + "d\n#EOF\n", bootenv::kMaxDevicePath + 1);
    EXPECT_EQ(tooLong[0].rc, -3);
}

// Lists are written into a fresh directory for each test. The directory has to stay the first
// member, since the initializers of the members after it create their files in it.
class ConvertDeviceNameTest : public ::testing::Test {
protected:
    TestDir dir;
    std::string sda = dir.write("sda", "disk a");
    std::string sdb = dir.write("sdb", "disk b");
    std::string sock = dir.socketFile("sock");
    std::string list(const std::string& body) { return dir.write("diskdevice.lst", body); }
    // Passes on the given size although the buffer holds one byte more, and hands out the text
    // only on success, so a failed call cannot leave an earlier result in out.
    int convert(int n, std::string& out, const std::string& listPath, std::size_t size = 1024) {
        std::vector<char> buf(size + 1, '\0');
        int rc = ConvertDeviceName(n, buf.data(), size, listPath.c_str());
        out = rc == 0 ? buf.data() : "";
        return rc;
    }
};

// A socket file exists but cannot be opened with open(), so it is passed over without using up a
// number: sda, second in the list, is device 1. Number 3 meets #EOF first and gives -4.
TEST_F(ConvertDeviceNameTest, CountsOnlyDevicesThatOpen) {
    ASSERT_FALSE(sock.empty());
    std::string l = list(sock + "\n" + sda + "\n" + sock + "\n" + sdb + "\n#EOF\n");
    std::string out;
    EXPECT_EQ(convert(1, out, l), 0);
    EXPECT_EQ(out, sda);
    EXPECT_EQ(convert(2, out, l), 0);
    EXPECT_EQ(out, sdb);
    EXPECT_EQ(convert(3, out, l), -4);
}

// Unlike a socket, a path that does not exist stops the search with -6 when it comes before the
// wanted device. The list holding one blank line ends the same way. Running out of lines gives -4
// if #EOF was seen and -3 if it was not.
TEST_F(ConvertDeviceNameTest, Outcomes) {
    std::string missing = dir / "gone";
    struct Case {
        const char* name;
        std::string body;  // empty: no list file
        int n;
        int expected;
    } cases[] = {
        {"n below 1", sda + "\n#EOF\n", 0, -1},
        {"no list", "", 1, -3},
        {"device missing before n", sda + "\n" + missing + "\n" + sdb + "\n#EOF\n", 2, -6},
        {"device missing after n does not matter", sda + "\n" + missing + "\n#EOF\n", 1, 0},
        {"list ends before n", sda + "\n#EOF\n", 2, -4},
        {"lines after #EOF are not read", sda + "\n#EOF\n" + sdb + "\n", 2, -4},
        {"no #EOF line", sda + "\n" + sdb + "\n", 3, -3},
        {"empty list", "\n", 1, -6},
        {"over-long line", std::string(1100, 'x') + "\n#EOF\n", 1, -3},
    };
    for (const auto& c : cases) {
        // This name is never created, so a row with an empty body tests a list that cannot be
        // opened.
        std::string l = dir / "none.lst";
        if (!c.body.empty()) l = list(c.body);
        std::string out;
        EXPECT_EQ(convert(c.n, out, l), c.expected) << c.name;
    }
}

TEST_F(ConvertDeviceNameTest, OutputBuffer) {
    std::string l = list(sda + "\n#EOF\n");
    char buf[4];
    EXPECT_EQ(ConvertDeviceName(1, nullptr, 100, l.c_str()), -2);
    EXPECT_EQ(ConvertDeviceName(1, buf, 0, l.c_str()), -5);
    EXPECT_EQ(ConvertDeviceName(1, buf, sizeof buf, l.c_str()), -5);
    std::string out;
    EXPECT_EQ(convert(1, out, l, sda.size()), -5);      // no room for the terminator
    EXPECT_EQ(convert(1, out, l, sda.size() + 1), 0);  // just fits
    EXPECT_EQ(out, sda);
}

// Opening a fifo for reading normally waits for a writer. There is none here, so a blocking open
// would hang the test instead of failing it.
TEST_F(ConvertDeviceNameTest, FifoIsOpenedWithoutBlocking) {
    std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string l = list(fifo + "\n" + sda + "\n#EOF\n");
    std::string out;
    EXPECT_EQ(convert(1, out, l), 0);
    EXPECT_EQ(out, fifo);
}
