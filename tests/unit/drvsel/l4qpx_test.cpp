#include "fixtures.h"
#include "l4qpx/l4qpx.h"
#include "l4qpx/l4qpx_dirs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

using drvsel_test::ScratchDir;

namespace {

TEST(L4qpx, WritesStampedLevelledLines) {
    ScratchDir dir;
    const char* dirs[] = {dir.path().c_str()};
    int h = l4qpx_initialize_in(dirs, 1, "drvpick");
    ASSERT_GT(h, 0);
    EXPECT_EQ(L4qpx_log(h, 8000, "%s%s", "[ERR] ", "Error: broken"), 0);
    EXPECT_EQ(L4qpx_log(h, 6000, "count %d\n", 3), 0);
    EXPECT_EQ(L4qpx_log(h, 4000, "%s", "line\nforged 2026/01/01 entry"), 0);
    const unsigned char bytes[20] = {0x86, 0x80, 0x0e, 0x10, 'A', 'B'};
    EXPECT_EQ(L4qpx_HexDump(h, 6000, "[INF] ", bytes, 20), 0);
    EXPECT_EQ(L4qpx_Finalize(h), 0);
    EXPECT_EQ(L4qpx_log(h, 6000, "after"), -1) << "a finalized handle writes nothing";

    std::string text = dir.read("drvpick.log");
    const std::string pid = std::to_string(getpid());
    // "YYYY/mm/dd HH:MM:SS drvpick[pid] ERROR [ERR] Error: broken"
    const std::string stampShape = "dddd/dd/dd dd:dd:dd";
    ASSERT_GT(text.size(), stampShape.size());
    for (std::size_t i = 0; i < stampShape.size(); ++i) {
        if (stampShape[i] == 'd')
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i]))) << text;
        else
            EXPECT_EQ(text[i], stampShape[i]) << text;
    }
    EXPECT_EQ(text.substr(stampShape.size(), text.find('\n') - stampShape.size()),
              " drvpick[" + pid + "] ERROR [ERR] Error: broken");
    EXPECT_NE(text.find("] INFO  count 3\n"), std::string::npos) << "the trailing newline is not doubled";
    EXPECT_NE(text.find("] DEBUG line\\x0aforged 2026/01/01 entry\n"), std::string::npos) << "no forged line";
    EXPECT_NE(text.find("] INFO  [INF] 0000: 86 80 0e 10 41 42 00 00 00 00 00 00 00 00 00 00  |....AB..........|\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[INF] 0010: 00 00 00 00                                      |....|\n"), std::string::npos)
        << text;
    struct stat st {};
    ASSERT_EQ(stat(dir.file("drvpick.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(L4qpx, FallsBackToTheNextDirectoryAndNeverFollowsLinks) {
    ScratchDir dir;
    dir.write("first/placeholder", "");
    dir.write("target", "precious\n");
    ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("first/tool.log").c_str()), 0);
    std::string missing = dir.file("missing"), first = dir.file("first"), second = dir.file("second");
    mkdir(second.c_str(), 0755);
    const char* dirs[] = {missing.c_str(), first.c_str(), second.c_str()};
    int h = l4qpx_initialize_in(dirs, 3, "tool");
    ASSERT_GT(h, 0);
    L4qpx_log(h, 6000, "hello");
    L4qpx_Finalize(h);
    EXPECT_EQ(dir.read("target"), "precious\n");
    EXPECT_NE(dir.read("second/tool.log").find("hello"), std::string::npos);
}

TEST(L4qpx, RefusesALogFileWithASecondHardLink) {
    // A name in a folder anyone writes, hard-linked onto a file of ours
    // elsewhere: appending would write into that file.
    ScratchDir dir;
    dir.write("first/placeholder", "");
    dir.write("precious", "root:secret\n");
    ASSERT_EQ(link(dir.file("precious").c_str(), dir.file("first/tool.log").c_str()), 0);
    std::string first = dir.file("first"), second = dir.file("second");
    mkdir(second.c_str(), 0755);
    const char* dirs[] = {first.c_str(), second.c_str()};
    int h = l4qpx_initialize_in(dirs, 2, "tool");
    ASSERT_GT(h, 0);
    L4qpx_log(h, 6000, "hello");
    L4qpx_Finalize(h);
    EXPECT_EQ(dir.read("precious"), "root:secret\n");
    EXPECT_NE(dir.read("second/tool.log").find("hello"), std::string::npos);

    // Oversized and hard-linked: not moved aside either, and no log at all
    // when it is the only place.
    dir.write("big", std::string(1024 * 1024 + 1, 'x'));
    ASSERT_EQ(link(dir.file("big").c_str(), dir.file("first/big.log").c_str()), 0);
    const char* only[] = {first.c_str()};
    EXPECT_EQ(l4qpx_initialize_in(only, 1, "big"), 0);
    EXPECT_EQ(access(dir.file("first/big.log.old").c_str(), F_OK), -1);
    EXPECT_EQ(dir.read("big").size(), 1024u * 1024 + 1);
}

TEST(L4qpx, NoLogMeansHandleZeroAndHarmlessCalls) {
    const char* dirs[] = {"/nonexistent-dir-for-l4qpx"};
    int h = l4qpx_initialize_in(dirs, 1, "tool");
    EXPECT_EQ(h, 0);
    EXPECT_EQ(L4qpx_log(0, 8000, "x"), -1);
    EXPECT_EQ(L4qpx_HexDump(0, 8000, "p", "abc", 3), -1);
    EXPECT_EQ(L4qpx_Finalize(0), -1);
    EXPECT_EQ(L4qpx_log(-5, 8000, "x"), -1);
    EXPECT_EQ(L4qpx_Finalize(999), -1);
}

TEST(L4qpx, NameIsMadeSafeForAFileName) {
    ScratchDir dir;
    const char* dirs[] = {dir.path().c_str()};
    int h = l4qpx_initialize_in(dirs, 1, "../evil name");
    ASSERT_GT(h, 0);
    L4qpx_Finalize(h);
    EXPECT_EQ(access(dir.file("l4qpx.._evil_name.log").c_str(), F_OK), 0);
}

TEST(L4qpx, OversizedLogIsMovedAside) {
    ScratchDir dir;
    dir.write("big.log", std::string(1024 * 1024 + 1, 'x'));
    const char* dirs[] = {dir.path().c_str()};
    int h = l4qpx_initialize_in(dirs, 1, "big");
    ASSERT_GT(h, 0);
    L4qpx_log(h, 6000, "fresh");
    L4qpx_Finalize(h);
    EXPECT_EQ(dir.read("big.log.old").size(), 1024u * 1024 + 1);
    EXPECT_LT(dir.read("big.log").size(), 200u);
}

}  // namespace
