/*
 * Checks the file that collects the probe results: how it is created with a header, appended to
 * and shared with a tool through its descriptor, and that creating it replaces whatever had its
 * name.
 */
#include "bootenv/probefile.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using bootenv::ProbeFile;

TEST(ProbeFile, CreateAppendAndNoLeftovers) {
    TestDir dir;
    std::string p = dir / "probe_000000000000.log";
    {
        // The block ends the object's life before the file is read back.
        ProbeFile f;
        ASSERT_TRUE(f.create(p, "#VERSION=6200\n"));
        ASSERT_TRUE(f.append("#DISK=1\n"));
        // A tool writing through the descriptor lands at the end as well.
        ASSERT_EQ(::write(f.fd(), "tool\n", 5), 5);
        ASSERT_TRUE(f.append("#EOF"));
    }
    EXPECT_EQ(TestDir::read(p), "#VERSION=6200\n#DISK=1\ntool\n#EOF");
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Exactly one directory entry may remain, so a forgotten temporary file would fail here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ProbeFile, ReplacesAnOlderFile) {
    TestDir dir;
    // Much longer than the new content, so any old bytes left behind would show.
    std::string p = dir.write("probe.log", std::string(5000, 'o'));
    ProbeFile f;
    ASSERT_TRUE(f.create(p, "new\n"));
    f.close();
    EXPECT_EQ(TestDir::read(p), "new\n");
}

TEST(ProbeFile, SymlinkInItsPlaceIsNotFollowed) {
    TestDir dir;
    std::string victim = dir.write("victim", "precious\n");
    std::string p = dir / "probe.log";
    ASSERT_EQ(::symlink(victim.c_str(), p.c_str()), 0);
    ProbeFile f;
    ASSERT_TRUE(f.create(p, "header\n"));
    ASSERT_TRUE(f.append("more"));
    f.close();
    EXPECT_EQ(TestDir::read(victim), "precious\n");
    struct stat st;
    // Uses lstat because stat would follow a link and report its target as a regular file.
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(TestDir::read(p), "header\nmore");
}

// After a failed create there is no descriptor, and append must report failure.
TEST(ProbeFile, FailsWhereNothingCanBeCreated) {
    ProbeFile f;
    EXPECT_FALSE(f.create("/nonexistent-dir/probe.log", "x"));
    EXPECT_EQ(f.fd(), -1);
    EXPECT_FALSE(f.append("x"));
}
