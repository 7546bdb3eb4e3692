/*
 * Tests how running copies of a disk tool are found, counted and signalled. The parser is tested
 * alone on in-memory text; the fixture tests run the whole chain, where a shell command writes a
 * listing file, killProc reads pids from it, and a status file under procDir settles whose process
 * each one is. All these paths come from ProcWatchConfig, so a test can fabricate them. Forked
 * children take the tool's part where a signal must arrive, and the later tests cover toolMayRun,
 * which looks at process directories instead of a listing.
 */
#include "bootenv/procwatch.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>

using bootenv::killProc;
using bootenv::ProcWatchConfig;
using bootenv::toolPidsFromListing;

namespace {

// The stream is opened for reading only, so the cast merely satisfies the signature of fmemopen.
// The parser leaves the stream open, and it is closed here.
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
        // The program name is matched whole: a longer name is another program.
        {"exact program name", "  310 /bin/volsnapX\n  311 /usr/bin/volsnap\n  312 /bin/volsnap.sh i=1\n"
                               "  313 /bin/volsnap\ti=1\n  314 /bin/volsnap-helper\n",
         {313}},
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

// killProc needs two things prepared: listing() supplies pid and command, status() the owner. All
// paths lie in a scratch directory that is new for each test.
class KillProcTest : public ::testing::Test {
protected:
    TestDir dir;
    ProcWatchConfig cfg;
    void SetUp() override {
        cfg.listingFile = dir / "tmp.log";
        cfg.toolPath = dir / "volsnap";
        cfg.procDir = dir / "proc";
    }
    // A fabricated <procDir>/<pid>/status with the given real and effective user.
    void status(pid_t pid, uid_t real, uid_t effective) {
        std::filesystem::create_directories(dir / ("proc/" + std::to_string(pid)));
        dir.write("proc/" + std::to_string(pid) + "/status",
                  "Name:\tvolsnap\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + std::to_string(real) + "\t" +
                      std::to_string(effective) + "\t" + std::to_string(real) + "\t" + std::to_string(effective) +
                      "\nGid:\t0\t0\t0\t0\n");
    }
    // A listing command that writes the given listing.
    void listing(const std::string& text, int exitCode = 0) {
        std::string src = dir.write("listing.txt", text);
        // The path is copied into the command text here, so cfg.listingFile has to be set before
        // this call. The listing is written whatever exitCode is.
        cfg.listingCommand = "cat '" + src + "' > '" + cfg.listingFile + "'; exit " + std::to_string(exitCode);
    }
};

// The second listing names pid 123 too, but its command is grep. Exit status 1 therefore counts as
// a valid listing without the tool and gives 0, not an error.
TEST_F(KillProcTest, ModeOneTellsWhetherTheToolRuns) {
    status(123, geteuid(), geteuid());
    listing("  123 " + cfg.toolPath + " i=1\n");
    EXPECT_EQ(killProc(1, cfg), 2);
    listing("  123 grep volsnap\n", 1);  // grep finding nothing ends with 1
    EXPECT_EQ(killProc(1, cfg), 0);
}

// The leftover file names the tool, yet the answer must be -2, both for exit status 2 and for a
// shell ended by a signal ($$ is its own pid).
TEST_F(KillProcTest, FailedListingIsNotReadFromAnOldFile) {
    dir.write("tmp.log", "  123 " + cfg.toolPath + "\n");  // left by an earlier run
    cfg.listingCommand = "exit 2";
    EXPECT_EQ(killProc(1, cfg), -2);
    cfg.listingCommand = "kill -9 $$";
    EXPECT_EQ(killProc(1, cfg), -2);
}

// The command succeeds but its file is absent: -3 in both modes, distinct from the -2 of a failed
// command.
TEST_F(KillProcTest, UnreadableListing) {
    cfg.listingCommand = "true";
    cfg.listingFile = dir / "never-written";
    EXPECT_EQ(killProc(1, cfg), -3);
    EXPECT_EQ(killProc(0, cfg), -3);
}

// Real and effective user must both be ours: 202 matches only in the effective one, 203 only in
// the real one, and neither counts. An unknown owner, as for 204, is treated as foreign.
TEST_F(KillProcTest, ProcessesOfAnotherUserAreNeitherCountedNorSignalled) {
    const uid_t me = geteuid(), other = me + 1000;
    // Another user's program named like the tool, and a set-user-id one that
    // another user started: none of ours.
    status(201, other, other);
    status(202, other, me);
    status(203, me, other);
    listing("  201 " + cfg.toolPath + "\n  202 " + cfg.toolPath + "\n  203 " + cfg.toolPath +
            "\n  204 " + cfg.toolPath + "\n");  // 204: no status to read
    EXPECT_EQ(killProc(1, cfg), 0);

    pid_t kids[2];
    // Both children really run as this user, so the kernel would deliver a signal to either. Only
    // their made-up status files differ.
    for (pid_t& k : kids) {
        k = fork();
        if (k == 0) {
            for (;;) pause();
        }
        ASSERT_GT(k, 0);
    }
    status(kids[0], me, me);
    status(kids[1], other, other);
    listing("  " + std::to_string(kids[0]) + " " + cfg.toolPath + "\n  " + std::to_string(kids[1]) + " " +
            cfg.toolPath + "\n");
    // The 2 means that the tool runs and is no count: just one of the two listed processes is
    // ours.
    EXPECT_EQ(killProc(1, cfg), 2);
    EXPECT_EQ(killProc(0, cfg), 0);
    int ws = 0;
    ASSERT_EQ(waitpid(kids[0], &ws, 0), kids[0]);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM);
    // A wrongly sent signal gets a tenth of a second to take effect. With WNOHANG, waitpid returns
    // 0 only while the child is still running.
    usleep(100000);
    EXPECT_EQ(waitpid(kids[1], &ws, WNOHANG), 0) << "another user's process was signalled";
    kill(kids[1], SIGKILL);
    waitpid(kids[1], &ws, 0);
}

TEST(ProcessOfUser, ReadsTheRealProcStatus) {
    EXPECT_TRUE(bootenv::processOfUser(getpid(), geteuid()));
    EXPECT_FALSE(bootenv::processOfUser(getpid(), geteuid() + 1));
    EXPECT_FALSE(bootenv::processOfUser(0, geteuid()));
}

// Ownership comes from the real /proc here. The children are copies of the test program, and only
// the listing gives them the tool's path.
TEST_F(KillProcTest, ModeZeroTerminatesEveryListedTool) {
    cfg.procDir = "/proc";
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

// The quick look before the listing may only say "none" when the listing
// could not name a disk-tool process of ours either, nor a shell about to
// start one under the tool's name.
TEST_F(KillProcTest, ToolMayRunOnlyWhenAProcessOfOursCarriesTheName) {
    using bootenv::toolMayRun;
    const uid_t me = geteuid(), other = me + 1000;
    const std::string tool = cfg.toolPath;
    // Separates arguments as in /proc/<pid>/cmdline. The explicit length matters, since appending
    // the literal "\0" would append an empty string.
    const std::string nul(1, '\0');
    struct Proc {
        std::string entry;     // directory name under procDir
        std::string cmdline;   // "" with readable = false: cmdline is a directory
        uid_t uid;
        bool readable = true;
    };
    // False has to be certain: an unreadable command line (305) gives true, an empty one (303)
    // false. The tool path also counts as a later argument (304).
    struct Case {
        const char* name;
        std::vector<Proc> procs;
        bool expected;
    } cases[] = {
        {"no process", {}, false},
        {"the tool", {{"300", tool + nul + "p=backup" + nul, me}}, true},
        {"another user's tool", {{"301", tool + nul, other}}, false},
        {"other programs", {{"302", "/usr/bin/sleep" + nul + "60" + nul, me}, {"303", "", me}}, false},
        {"a shell running the tool script", {{"304", "/bin/bash" + nul + tool + nul + "i=1" + nul, me}}, true},
        {"the path of another program", {{"306", "/usr" + tool.substr(0, tool.size() - 1) + nul, me}}, false},
        {"the tool without arguments", {{"308", tool, me}}, true},
        {"the tool and a blank", {{"309", tool + " i=1", me}}, true},
        {"the tool and a tab", {{"310", tool + "\ti=1", me}}, true},
        {"an unreadable command line", {{"305", "", me, false}}, true},
        {"entries that are no process", {{"self", tool + nul, me}, {"net", tool + nul, me}}, false},
        {"this process", {{std::to_string(getpid()), tool + nul, me}}, false},
    };
    for (const Case& c : cases) {
        // An entry kept from an earlier case, such as 300, could turn the next answer true.
        std::filesystem::remove_all(dir / "proc");
        std::filesystem::create_directories(dir / "proc");
        for (const Proc& p : c.procs) {
            std::filesystem::create_directories(dir / ("proc/" + p.entry));
            if (p.readable)
                dir.write("proc/" + p.entry + "/cmdline", p.cmdline);
            else
                std::filesystem::create_directories(dir / ("proc/" + p.entry + "/cmdline"));
            dir.write("proc/" + p.entry + "/status",
                      "Name:\tx\nUid:\t" + std::to_string(p.uid) + "\t" + std::to_string(p.uid) + "\t0\t0\n");
        }
        EXPECT_EQ(toolMayRun(cfg), c.expected) << c.name;
    }
    cfg.procDir = dir / "absent";
    EXPECT_TRUE(toolMayRun(cfg)) << "an unreadable process directory tells nothing";
    // This directory still holds only our own process, which gave false above, so the blank in the
    // path alone makes the answer true.
    cfg.procDir = dir / "proc";
    cfg.toolPath = dir / "vol snap";
    EXPECT_TRUE(toolMayRun(cfg)) << "a tool path the listing shows differently tells nothing";
}

TEST(ToolMayRun, SeesARealProcessUnderTheToolsName) {
    ProcWatchConfig cfg;
    // The pid keeps this name unique to the run, so the first look must find nothing.
    cfg.toolPath = "/bin/volsnap-quicklook-" + std::to_string(getpid());
    EXPECT_FALSE(bootenv::toolMayRun(cfg));
    pid_t kid = fork();
    if (kid == 0) {
        // The second argument becomes argv[0], so the sleeping process carries the tool's name in
        // its command line.
        execl("/bin/sleep", cfg.toolPath.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(kid, 0);
    bool seen = false;
    // Looks up to 200 times, 10 ms apart, about 2 seconds in all.
    for (int i = 0; i < 200 && !seen; ++i) {  // until the exec has happened
        seen = bootenv::toolMayRun(cfg);
        if (!seen) usleep(10000);
    }
    EXPECT_TRUE(seen);
    kill(kid, SIGKILL);
    int ws = 0;
    waitpid(kid, &ws, 0);
    EXPECT_FALSE(bootenv::toolMayRun(cfg)) << "an ended and collected tool is gone";
}
