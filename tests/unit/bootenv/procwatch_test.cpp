#include "bootenv/procwatch.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

using bootenv::killProc;
using bootenv::ProcWatchConfig;
using bootenv::toolPidsFromListing;

namespace {

std::vector<pid_t> parse(const std::string& listing, const std::string& tool = "/bin/volsnap") {
    std::FILE* f = fmemopen(const_cast<char*>(listing.data()), listing.size(), "r");
    auto pids = toolPidsFromListing(f, tool);
    std::fclose(f);
    return pids;
}

}  // namespace

TEST(ToolPidsFromListing, Table) {
    const std::string self = std::to_string(getpid());
    struct Case {
        const char* name;
        std::string listing;
        std::vector<pid_t> expected;
    } cases[] = {
        {"tool lines", "  101 /bin/volsnap p=backup f=/dev/sda d=check i=1\n 102 /bin/volsnap\n",
         {101, 102}},
        {"grep and shell lines are no tool", "  200 sh -c ps axo pid,command | grep volsnap\n"
                                             "  201 grep volsnap\n  202 /bin/sh /bin/volsnap i=1\n",
         {}},
        {"collected-late child is no tool", "  300 [volsnap] <defunct>\n", {}},
        {"prefix rule", "  310 /bin/volsnapX\n  311 /usr/bin/volsnap\n", {310}},
        {"our own pid and pid 1 never", "  1 /bin/volsnap\n  " + self + " /bin/volsnap\n", {}},
        {"no command", "  400\n  401 \n", {}},
        {"junk pid", "  4x1 /bin/volsnap\n  -5 /bin/volsnap\n /bin/volsnap\n", {}},
        {"last line without newline", "  500 /bin/volsnap", {500}},
        {"empty", "", {}},
        // The tail of an over-long line must not be read as a line of its own.
        {"over-long line tail", "  600 /usr/bin/foo " + std::string(bootenv::kMaxListingLine - 19, 'a') +
                                    "  601 /bin/volsnap\n  602 /bin/volsnap\n",
         {602}},
        {"over-long tool line still counts", "  700 /bin/volsnap " +
                                                 std::string(2 * bootenv::kMaxListingLine, 'b') + "\n",
         {700}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.listing), c.expected) << c.name;
}

class KillProcTest : public ::testing::Test {
protected:
    TestDir dir;
    ProcWatchConfig cfg;
    void SetUp() override {
        cfg.listingFile = dir / "tmp.log";
        cfg.toolPath = dir / "volsnap";
    }
    // A listing command that writes the given listing.
    void listing(const std::string& text, int exitCode = 0) {
        std::string src = dir.write("listing.txt", text);
        cfg.listingCommand = "cat '" + src + "' > '" + cfg.listingFile + "'; exit " + std::to_string(exitCode);
    }
};

TEST_F(KillProcTest, ModeOneTellsWhetherTheToolRuns) {
    listing("  123 " + cfg.toolPath + " i=1\n");
    EXPECT_EQ(killProc(1, cfg), 2);
    listing("  123 grep volsnap\n", 1);  // grep finding nothing ends with 1
    EXPECT_EQ(killProc(1, cfg), 0);
}

TEST_F(KillProcTest, FailedListingIsNotReadFromAnOldFile) {
    dir.write("tmp.log", "  123 " + cfg.toolPath + "\n");  // left by an earlier run
    cfg.listingCommand = "exit 2";
    EXPECT_EQ(killProc(1, cfg), -2);
    cfg.listingCommand = "kill -9 $$";
    EXPECT_EQ(killProc(1, cfg), -2);
}

TEST_F(KillProcTest, UnreadableListing) {
    cfg.listingCommand = "true";
    cfg.listingFile = dir / "never-written";
    EXPECT_EQ(killProc(1, cfg), -3);
    EXPECT_EQ(killProc(0, cfg), -3);
}

TEST_F(KillProcTest, ModeZeroTerminatesEveryListedTool) {
    pid_t kids[2];
    for (pid_t& k : kids) {
        k = fork();
        if (k == 0) {
            for (;;) pause();
        }
        ASSERT_GT(k, 0);
    }
    listing("  " + std::to_string(kids[0]) + " " + cfg.toolPath + " i=1\n  " + std::to_string(kids[1]) +
            " " + cfg.toolPath + " i=1\n");
    EXPECT_EQ(killProc(0, cfg), 0);
    for (pid_t k : kids) {
        int ws = 0;
        ASSERT_EQ(waitpid(k, &ws, 0), k);
        ASSERT_TRUE(WIFSIGNALED(ws));
        EXPECT_EQ(WTERMSIG(ws), SIGTERM);
    }
}
