/*
 * Runs setup files in a scratch install root on disk and checks the returned status, the exact log
 * text and the marker files the commands leave. Root builds the tree, and run() opens the log,
 * clears the terminate flag and calls runSetup() with the scratch root as the last folder to
 * check. refitterMain() is only tested on paths that return before it forks. Files and folders
 * must belong to uid 0 to be accepted, so the tests that expect commands to run need to be started
 * as root.
 */
#include "upgrade/refitter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace upgrade;

namespace {

// Each instance makes its own directory and removes it at the end of its scope, so logs and marker
// files never carry over between cases.
class Root {
public:
    Root() {
        char tmpl[] = "/tmp/refitter_testXXXXXX";
        const char* d = ::mkdtemp(tmpl);
        path_ = d ? d : "";
        // UpgradeLog::open() creates the file but not its folder, so log/ must exist. These
        // folders take their mode from the caller's file-creation mask: one that leaves group
        // write on, such as 002, would make the folder check refuse tmp/.
        std::filesystem::create_directories(path_ + "/log");
        std::filesystem::create_directories(path_ + "/tmp/agentupgd");
    }
    ~Root() {
        std::error_code ec;
        // The error_code overload reports a failed removal in ec instead of throwing a
        // filesystem_error out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string write(const std::string& rel, const std::string& data, mode_t mode = 0644) const {
        std::string p = path_ + "/" + rel;
        // The temporary stream is closed at the end of this statement, so the data is on file
        // before a command uses it. The chmod that follows sets the exact mode whatever the
        // file-creation mask.
        std::ofstream(p, std::ios::binary) << data;
        ::chmod(p.c_str(), mode);
        return p;
    }
    std::string read(const std::string& rel) const {
        // A file that cannot be opened reads as an empty string, so a missing log looks the same
        // as an empty one.
        std::ifstream f(path_ + "/" + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string log() const { return read("log/upgrade.log"); }

private:
    std::string path_;
};

// The scratch root lies in /tmp, which anyone may write: its folders are
// checked up to the root itself.
int run(const Root& root) {
    UpgradeLog log(upgradeLogPath(root.path()));
    // A refused setup file is logged without reopening the log, so it has to be open before
    // runSetup() starts.
    log.open();
    // The flag is global: left set by an earlier test, it would end the sequence before its first
    // line.
    gTerminated = 0;
    return runSetup(root.path(), log, root.path());
}

}  // namespace

TEST(InstallRoot, FromOwnPath) {
    struct Case {
        std::string own;
        std::string cwd;
        // No value means the path was refused; an empty string is a found root, which
        // emptyInstallRoot() has to catch afterwards.
        std::optional<std::string> root;
    } cases[] = {
        {"/opt/qpxclient/agent/tmp/agentupgd/Refitter", "/", "/opt/qpxclient/agent"},
        {"/tmp/agentupgd/Refitter", "/", ""},
        {"/a/tmp/agentupgd/x/tmp/agentupgd/Refitter", "/", "/a"},  // the first occurrence
        {"tmp/agentupgd/Refitter", "/opt/qpxclient/agent", "/opt/qpxclient/agent"},
        {"./tmp/agentupgd/Refitter", "/opt/q/", "/opt/q/."},
        {"/opt/qpxclient/agent/Refitter", "/", std::nullopt},
        {"Refitter", "/opt/qpxclient/agent/tmp/agentupgd", std::nullopt},
        {"", "/", std::nullopt},
        {"/x/tmp/agentupgd/" + std::string(kMaxOwnPath - 17, 'r'), "/", "/x"},
        {"/x/tmp/agentupgd/" + std::string(kMaxOwnPath - 16, 'r'), "/", std::nullopt},
    };
    // A relative path is joined to cwd with one slash, so "/opt/q/" and "./tmp/agentupgd/Refitter"
    // give "/opt/q/." before the mark. In the last two cases the prefix is 17 characters long: 17
    // + 1006 is 1023, the longest path taken, and one more is refused.
    for (const auto& c : cases) EXPECT_EQ(installRoot(c.own, c.cwd), c.root) << c.own;
    EXPECT_EQ(upgradeLogPath("/opt/a"), "/opt/a/log/upgrade.log");
    EXPECT_EQ(setupFilePath("/opt/a"), "/opt/a/tmp/setup.inf");
}

TEST(RunSetup, AllLinesSucceed) {
    Root r;
    // Mode 0600 lacks the execute bit, so this script runs only because the step makes it
    // executable first.
    std::string s1 = r.write("tmp/s1.sh", "#!/bin/sh\necho one >> " + r.path() + "/trace\n", 0600);
    std::string s2 = r.write("tmp/s2.sh", "#!/bin/sh\necho two \"$1\" >> " + r.path() + "/trace\n", 0700);
    // The blank line is run as an empty command, which succeeds, and the shell strips the quotes
    // so that s2.sh gets "a b" as one argument.
    r.write("tmp/setup.inf", s1 + "\n\n" + s2 + " 'a b'\n");
    EXPECT_EQ(run(r), 0);
    EXPECT_EQ(r.read("trace"), "one\ntwo a b\n");
    EXPECT_EQ(r.log(), "Refitter Shell Start system(" + s1 + ")\nRefitter Shell Start system()\n"
                       "Refitter Shell Start system(" + s2 + " 'a b')\n");
    struct stat st;
    ASSERT_EQ(::stat(s1.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // a plain path is made executable
    ASSERT_EQ(::stat(s2.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);  // a line with arguments names no file
}

TEST(RunSetup, FirstFailingLineStopsTheSequence) {
    Root r;
    std::string s1 = r.write("tmp/s1.sh", "#!/bin/sh\nexit 3\n", 0755);
    std::string s2 = r.write("tmp/s2.sh", "#!/bin/sh\ntouch " + r.path() + "/ran2\n", 0755);
    r.write("tmp/setup.inf", s1 + "\n" + s2 + "\n");
    EXPECT_EQ(run(r), 255);
    // ret is the raw wait status, with the exit code in the high byte: 3 * 256 = 768. error stays
    // 0 because the shell itself did start.
    EXPECT_EQ(r.log(), "Refitter Shell Start system(" + s1 + ")\nsystem(" + s1 + ") ret=768 error=0\n");
    EXPECT_FALSE(std::filesystem::exists(r.path() + "/ran2"));
}

TEST(RunSetup, FailureOutcomes) {
    // An empty file fails because no line was run, with errno still at the 0 set before the read,
    // while a single empty line counts as run. A death by signal 9 gives ret=9, and the shell's
    // code 127 for a missing command gives 127 * 256 = 32512.
    struct Case {
        const char* name;
        std::optional<std::string> setup;  // nothing: no setup file
        int status;
        std::string log;
    } cases[] = {
        {"no setup file", std::nullopt, 255, "setup.inf open error = 2\n"},
        {"empty setup file", "", 255, "setup.inf read error = 0\n"},
        {"empty line runs an empty command", "\n", 0, "Refitter Shell Start system()\n"},
        {"killed command", "kill -9 $$\n", 255,
         "Refitter Shell Start system(kill -9 $$)\nsystem(kill -9 $$) ret=9 error=0\n"},
        {"missing command", "/nonexistent/cmd\n", 255,
         "Refitter Shell Start system(/nonexistent/cmd)\nsystem(/nonexistent/cmd) ret=32512 error=0\n"},
        {"last line without newline", "true\nexit 0", 0,
         "Refitter Shell Start system(true)\nRefitter Shell Start system(exit 0)\n"},
    };
    for (const auto& c : cases) {
        Root r;
        if (c.setup) r.write("tmp/setup.inf", *c.setup);
        EXPECT_EQ(run(r), c.status) << c.name;
        EXPECT_EQ(r.log(), c.log) << c.name;
    }
}

TEST(RunSetup, OnlyATrustedSetupFileIsRun) {
    struct Case {
        const char* name;
        std::function<void(const Root&)> plant;  // after a sound setup file was written
        // It is appended to the scratch root's path, so the case about the root folder itself
        // starts with a space.
        std::string why;                         // the refusal, "" when the file runs
    } cases[] = {
        {"sound file", [](const Root&) {}, ""},
        {"read-only for everybody", [](const Root& r) { ::chmod((r.path() + "/tmp/setup.inf").c_str(), 0444); },
         ""},
        {"group-writable file", [](const Root& r) { ::chmod((r.path() + "/tmp/setup.inf").c_str(), 0664); },
         "/tmp/setup.inf is writable by group or others"},
        {"world-writable file", [](const Root& r) { ::chmod((r.path() + "/tmp/setup.inf").c_str(), 0646); },
         "/tmp/setup.inf is writable by group or others"},
        {"file of another user",
         [](const Root& r) { ASSERT_EQ(::chown((r.path() + "/tmp/setup.inf").c_str(), 65534, 65534), 0); },
         "/tmp/setup.inf is not owned by root"},
        {"link to a sound file",
         [](const Root& r) {
             // The target keeps its owner and mode, so the link alone is the reason for the
             // refusal.
             std::filesystem::rename(r.path() + "/tmp/setup.inf", r.path() + "/elsewhere.inf");
             std::filesystem::create_symlink(r.path() + "/elsewhere.inf", r.path() + "/tmp/setup.inf");
         },
         "/tmp/setup.inf is a symbolic link"},
        {"group-writable folder", [](const Root& r) { ::chmod((r.path() + "/tmp").c_str(), 0775); },
         "/tmp is writable by group or others"},
        {"sticky world-writable folder", [](const Root& r) { ::chmod((r.path() + "/tmp").c_str(), 01777); },
         "/tmp is writable by group or others"},
        {"folder of another user",
         [](const Root& r) { ASSERT_EQ(::chown((r.path() + "/tmp").c_str(), 65534, 0), 0); },
         "/tmp is not owned by root"},
        {"root folder writable by others", [](const Root& r) { ::chmod(r.path().c_str(), 0757); },
         " is writable by group or others"},
        {"a folder, not a file",
         [](const Root& r) {
             // A folder can be opened for reading, so it is the file type check after the open
             // that refuses it.
             std::filesystem::remove(r.path() + "/tmp/setup.inf");
             std::filesystem::create_directory(r.path() + "/tmp/setup.inf");
         },
         "/tmp/setup.inf is not a regular file"},
    };
    for (const auto& c : cases) {
        Root r;
        r.write("tmp/setup.inf", "touch " + r.path() + "/ran\n", 0644);
        // The change must follow write(), which sets the mode itself and would undo it.
        c.plant(r);
        EXPECT_EQ(run(r), c.why.empty() ? 0 : 255) << c.name;
        EXPECT_EQ(std::filesystem::exists(r.path() + "/ran"), c.why.empty()) << c.name;
        if (c.why.empty())
            EXPECT_EQ(r.log(), "Refitter Shell Start system(touch " + r.path() + "/ran)\n") << c.name;
        else
            EXPECT_EQ(r.log(), "setup.inf refused: " + r.path() + c.why + "\n") << c.name;
    }
}

TEST(RunSetup, FoldersAreCheckedUpToTheTop) {
    // Checked the whole way up, the scratch root's /tmp (writable by
    // everybody) is refused.
    Root r;
    r.write("tmp/setup.inf", "touch " + r.path() + "/ran\n");
    UpgradeLog log(upgradeLogPath(r.path()));
    log.open();
    // With the default top "/", the check goes on past the scratch root: its tmp/ and the root
    // pass, then /tmp is refused.
    EXPECT_EQ(runSetup(r.path(), log), 255);
    log.close();
    EXPECT_FALSE(std::filesystem::exists(r.path() + "/ran"));
    EXPECT_EQ(r.log(), "setup.inf refused: /tmp is writable by group or others\n");
}

TEST(InstallRoot, EmptyRoot) {
    EXPECT_TRUE(emptyInstallRoot(""));
    EXPECT_TRUE(emptyInstallRoot("/"));
    // installRoot() can return slashes only: "//tmp/agentupgd/Refitter" gives "/".
    EXPECT_TRUE(emptyInstallRoot("//"));
    EXPECT_FALSE(emptyInstallRoot("/opt/qpxclient/agent"));
    EXPECT_FALSE(emptyInstallRoot("/a"));
}

TEST(RunSetup, LineLengthLimit) {
    Root r;
    // A command of exactly the longest length runs; one character more is refused whole.
    std::string ok = "echo " + std::string(kMaxSetupLine - 5 - 9, 'x') + " >> trace";
    // "echo " takes 5 characters and " >> trace" 9, so 497 fill characters make 511, the limit,
    // and 498 make 512.
    std::string tooLong = "echo " + std::string(kMaxSetupLine - 5 - 9 + 1, 'y') + " >> trace";
    ASSERT_EQ(ok.size(), kMaxSetupLine);
    // The valid third line must not run either: trace ends up with a single line.
    std::string setup = ok + "\n" + tooLong + "\n" + ok + "\n";
    r.write("tmp/setup.inf", setup);
    // The commands write to a relative trace and inherit this working directory, so it has to be
    // the scratch root.
    ASSERT_EQ(::chdir(r.path().c_str()), 0);
    EXPECT_EQ(run(r), 255);
    // Leave the scratch root before it is deleted, or later tests would run in a removed
    // directory.
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(r.read("trace"), std::string(kMaxSetupLine - 14, 'x') + "\n");
    EXPECT_EQ(r.log(), "Refitter Shell Start system(" + ok + ")\nsetup.inf line 2 too long\n");
}

TEST(RunSetup, LogIsClosedWhileACommandRuns) {
    Root r;
    // The command moves the log away; a log held open would keep writing there.
    r.write("tmp/setup.inf", "mv " + r.path() + "/log/upgrade.log " + r.path() + "/moved.log\nexit 4\n");
    EXPECT_EQ(run(r), 255);
    // The start line is written before the command runs, so it moves away with the file; reopening
    // the log afterwards creates a new upgrade.log for the next line.
    EXPECT_EQ(r.read("moved.log"), "Refitter Shell Start system(mv " + r.path() + "/log/upgrade.log " +
                                       r.path() + "/moved.log)\n");
    EXPECT_EQ(r.log(), "Refitter Shell Start system(exit 4)\nsystem(exit 4) ret=1024 error=0\n");
}

TEST(RunSetup, LogCreatedWithAFixedModeUnderMaskZero) {
    Root r;
    r.write("tmp/setup.inf", "true\n");
    // The scratch folders must exist before the mask is cleared: created under mask 0 they would
    // be 0777 and be refused.
    mode_t old = ::umask(0);
    int status = run(r);
    ::umask(old);
    EXPECT_EQ(status, 0);
    struct stat st;
    ASSERT_EQ(::stat((r.path() + "/log/upgrade.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(RunSetup, WithoutALogTheCommandsStillRun) {
    Root r;
    // Without the folder the log cannot be opened, and each log line is then skipped instead of
    // stopping the sequence.
    std::filesystem::remove_all(r.path() + "/log");
    r.write("tmp/setup.inf", "touch " + r.path() + "/ran\n");
    EXPECT_EQ(run(r), 0);
    EXPECT_TRUE(std::filesystem::exists(r.path() + "/ran"));
}

TEST(RunSetup, SigtermStopsTheSequenceAfterTheCurrentCommand) {
    Root r;
    // Without the handler, SIGTERM would end the test program, which is the $PPID of the command's
    // shell.
    ASSERT_TRUE(installTerminateHandler());
    // The first command asks us to stop; the second must not run, and the
    // files are not used after they were closed.
    r.write("tmp/setup.inf", "kill -TERM $PPID; touch " + r.path() + "/ran1\ntouch " + r.path() + "/ran2\n");
    EXPECT_EQ(run(r), 255);
    // Back to the default action, so that a later SIGTERM ends the test program again instead of
    // only setting the flag.
    signal(SIGTERM, SIG_DFL);
    EXPECT_TRUE(std::filesystem::exists(r.path() + "/ran1"));
    EXPECT_FALSE(std::filesystem::exists(r.path() + "/ran2"));
    // The flag is looked at between lines, so the rest of the first line still runs and the signal
    // is logged after it.
    EXPECT_EQ(r.log(), "Refitter Shell Start system(kill -TERM $PPID; touch " + r.path() +
                           "/ran1)\nterminate signal = 15\n");
    gTerminated = 0;
}

TEST(RefitterMain, OwnPathWithoutTheWorkDirectoryRunsNothing) {
    Root r;
    r.write("tmp/setup.inf", "touch " + r.path() + "/ran\n");
    // Installed beside the work directory instead of in it.
    std::string own = r.path() + "/bin/Refitter";
    // argv needs writable, NUL-terminated strings, hence the copy.
    std::vector<char> arg0(own.begin(), own.end());
    arg0.push_back('\0');
    char* argv[] = {arg0.data(), nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(refitterMain(1, argv), 255);  // returns without detaching
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Refitter: must be started as <install root>/tmp/agentupgd/Refitter\n"
              "Refitter, QPX agent tools " QPX_VERSION "\n");
    EXPECT_FALSE(std::filesystem::exists(r.path() + "/ran"));
    // With no install root found there is no place for a log, so the messages go to stderr only.
    EXPECT_FALSE(std::filesystem::exists(r.path() + "/log/upgrade.log"));
}

TEST(RefitterMain, EmptyInstallRootRunsNothing) {
    // Started as /tmp/agentupgd/Refitter, the setup file would be
    // /tmp/setup.inf, which any user can plant.
    for (const char* own : {"/tmp/agentupgd/Refitter", "//tmp/agentupgd/Refitter"}) {
        // The first path gives the root "" and the second "/"; both count as empty and get the
        // same message.
        std::string o(own);
        std::vector<char> arg0(o.begin(), o.end());
        arg0.push_back('\0');
        char* argv[] = {arg0.data(), nullptr};
        testing::internal::CaptureStderr();
        EXPECT_EQ(refitterMain(1, argv), 255) << own;  // returns without detaching
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Refitter: the install root is empty (started as /tmp/agentupgd/Refitter); nothing is run\n");
    }
}
