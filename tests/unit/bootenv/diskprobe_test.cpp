/*
 * Runs the whole disk probe against shell scripts that stand in for the snapshot tool and the
 * upload tool, and checks MAC address formatting and the outcome table. runDiskProbe walks the
 * device list, writes a header and one section per disk into the probe file, closes it with #EOF
 * and then uploads it. The scripts record their arguments, so the tests can read back what was
 * passed. The later tests measure time, because the run also follows or ends processes that bear
 * the tool's name.
 */
#include "bootenv/diskprobe.h"
#include "bootenv/macaddr.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace bootenv;

// Both forms use two lower case digits per byte, so 0x00 stays "00" and 0xAB becomes "ab".
TEST(MacAddr, TextForms) {
    MacAddr m{0x52, 0x54, 0x00, 0xAB, 0x0c, 0xff};
    EXPECT_EQ(macDashed(m), "52-54-00-ab-0c-ff");
    EXPECT_EQ(macPlain(m), "525400ab0cff");
}

// The address starts out non-zero to show that a failed read overwrites it. The empty name and the
// one of 40 characters must fail too; a Linux interface name has at most 15.
TEST(MacAddr, UnreadableGivesZeros) {
    MacAddr m{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(readMac("nosuchnic0", m));
    EXPECT_EQ(macPlain(m), "000000000000");
    EXPECT_FALSE(readMac("", m));
    EXPECT_FALSE(readMac(std::string(40, 'e'), m));
    EXPECT_EQ(macDashed(m), "00-00-00-00-00-00");
}

// The exit statuses count down from 255 in the order of the rows, while success has status 0 and
// no message.
TEST(Outcome, MessagesAndStatuses) {
    const std::string contact = "Please contact your system administrator or technical support group.\n";
    struct Case {
        int outcome;
        int status;
        std::string message;
    } cases[] = {
        {kOutcomeOk, 0, ""},
        {kOutcomeUsage, 255, bootenv::usageText()},
        {kOutcomeFileError, 254, "probe: ERROR: failed to open file \n" + contact},
        {kOutcomeToolStart, 253, "probe: ERROR: failed to execute volsnap \n" + contact},
        {kOutcomeUpload, 252, "probe: ERROR: file send error! (xfercu) \n"},
        {kOutcomeDeviceChanged, 251,
         "probe: ERROR: Configuration of the device have been changed while getting the configuration "
         "information. Please review the connection status of the device. \n" + contact},
        {kOutcomeInternal, 250, "probe: ERROR: Internal Error. \n" + contact},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcomeExitStatus(c.outcome), c.status) << c.outcome;
        EXPECT_EQ(outcomeMessage(c.outcome), c.message) << c.outcome;
    }
}

// Gives each test its own directory with two disks, both scripts and a configuration pointing at
// them. A test replaces only the parts it is about, through tool(), upload(), list() or cfg.
class DiskProbeRun : public ::testing::Test {
protected:
    TestDir dir;
    DiskProbeConfig cfg;
    ProbeArgs args;
    std::string sda = dir.write("sda", "a");
    std::string sdb = dir.write("sdb", "b");
    // The zeros are the plain form of the MAC address of a network device that cannot be read,
    // which makes the file name predictable.
    std::string probe = dir / "probe_000000000000.log";
    std::string uploads = dir / "uploads";

    void SetUp() override {
        cfg.listPath = dir / "diskdevice.lst";
        cfg.probeDir = dir.path();
        cfg.watch.toolPath = dir / "volsnap";
        cfg.watch.listingFile = dir / "tmp.log";
        // The processes are found by name in the ps output, so a test process is seen only if its
        // command contains volsnap. The tool path set above does.
        cfg.watch.listingCommand = "ps axo pid,command | grep volsnap > '" + cfg.watch.listingFile + "'";
        cfg.uploadTool = dir / "xfercu";
        args.server = "10.1.2.3";
        args.nic = "nosuchnic0";
        // Writes different text to the two streams. Only the err line is expected in the probe
        // file, and it shows the second and fourth argument, f= and i=.
        tool("echo \"out $*\"\necho \"err $2 $4\" >&2\n");
        upload(0);
    }
    // Needs bash, not plain sh, because some bodies use exec -a to give a process the tool's name.
    void tool(const std::string& body) {
        dir.write("volsnap", "#!/bin/bash\n" + body, 0755);
    }
    // Records each argument followed by a bar and each call as one line, then exits with the given
    // status. It appends, so a second upload would show up as a second line.
    void upload(int status) {
        dir.write("xfercu", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" + uploads +
                                "'\necho >> '" + uploads + "'\nexit " + std::to_string(status) + "\n",
                  0755);
    }
    void list(const std::string& body) { dir.write("diskdevice.lst", body); }
};

// The socket cannot be opened and takes no disk number, so sda is #DISK=1. The closing #EOF has no
// newline.
TEST_F(DiskProbeRun, ProbesEveryAccessibleDeviceAndUploads) {
    std::string sock = dir.socketFile("sock");
    list(sock + "\n" + sda + "\n" + sdb + "\n#EOF\n");
    ASSERT_EQ(runDiskProbe(args, cfg), kOutcomeOk);
    EXPECT_EQ(TestDir::read(probe), "#VERSION=6200\n#TARGET=00-00-00-00-00-00\n"
                                    "#DISK=1\n" + sda + "\nerr f=" + sda + " i=1\n"
                                    "#DISK=2\n" + sdb + "\nerr f=" + sdb + " i=2\n#EOF");
    EXPECT_EQ(TestDir::read(uploads), "10.1.2.3|" + probe + "|probe/.|nosuchnic0|\n");
}

// The name holds a blank, a semicolon, a command substitution and both quotes. It must reach the
// tool as one argument, and the file that the embedded command would create must appear neither in
// the test directory nor in the working directory.
TEST_F(DiskProbeRun, ToolArgumentsArePassedWithoutAShell) {
    std::string odd = dir.write("sd a;$(touch pwned)'\"", "x");
    tool("for a in \"$@\"; do printf '[%s]' \"$a\" >&2; done\n");
    list(odd + "\n#EOF\n");
    ASSERT_EQ(runDiskProbe(args, cfg), kOutcomeOk);
    EXPECT_NE(TestDir::read(probe).find("[p=backup][f=" + odd + "][d=check][i=1]"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(DiskProbeRun, PortIsTheFifthUploadArgument) {
    list(sda + "\n#EOF\n");
    args.hasPort = true;
    args.port = 56001;
    ASSERT_EQ(runDiskProbe(args, cfg), kOutcomeOk);
    EXPECT_EQ(TestDir::read(uploads), "10.1.2.3|" + probe + "|probe/.|nosuchnic0|56001|\n");
}

// The closing #EOF is written only when the list was worked through to its end, and an upload is
// tried only after that. A failing upload still counts as uploaded here, because the script
// records its call before it exits.
TEST_F(DiskProbeRun, Outcomes) {
    const std::string missing = dir / "gone";
    struct Case {
        const char* name;
        std::string list;
        bool upload;
        int uploadStatus;
        bool toolMissing;
        int outcome;
        bool endsWithEof;
        bool uploaded;
    } cases[] = {
        {"no upload wanted", sda + "\n#EOF\n", false, 0, false, kOutcomeOk, true, false},
        {"empty device list", "#EOF\n", true, 0, false, kOutcomeOk, true, true},
        {"upload fails", sda + "\n#EOF\n", true, 3, false, kOutcomeUpload, true, true},
        {"tool cannot start", sda + "\n#EOF\n", true, 0, true, kOutcomeToolStart, false, false},
        {"device gone", sda + "\n" + missing + "\n#EOF\n", true, 0, false, kOutcomeDeviceChanged, false, false},
        {"no #EOF line", sda + "\n" + sdb + "\n", true, 0, false, kOutcomeInternal, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The upload script appends and its file's existence is checked below, so a record from an
        // earlier row would falsify this one.
        std::filesystem::remove(uploads);
        std::filesystem::remove(probe);
        list(c.list);
        args.upload = c.upload;
        upload(c.uploadStatus);
        if (c.toolMissing) std::filesystem::remove(cfg.watch.toolPath);
        EXPECT_EQ(runDiskProbe(args, cfg), c.outcome);
        std::string content = TestDir::read(probe);
        // A find from the back limited to position 0 is a test for a prefix. The header must be
        // there in every row, also when the run fails before the first tool starts.
        EXPECT_EQ(content.rfind("#VERSION=6200\n#TARGET=00-00-00-00-00-00\n", 0), 0u);
        EXPECT_EQ(content.size() >= 4 && content.compare(content.size() - 4, 4, "#EOF") == 0, c.endsWithEof);
        EXPECT_EQ(std::filesystem::exists(uploads), c.uploaded);
        // Puts a working tool back, since the rows after this one need it.
        if (c.toolMissing) tool("exit 0\n");
    }
}

TEST_F(DiskProbeRun, DeviceGoneAfterItWasProbed) {
    // The list is read anew for every disk: a device removed while an earlier
    // one is probed ends the run.
    list(sda + "\n" + sdb + "\n#EOF\n");
    // Disk 1's own tool deletes disk 1's file, so the list no longer holds a valid path when disk
    // 2 is looked up.
    tool("rm -f '" + sda + "'\n");
    EXPECT_EQ(runDiskProbe(args, cfg), kOutcomeDeviceChanged);
    EXPECT_EQ(TestDir::read(probe).find("#EOF"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(uploads));
}

// With no probe file there is nothing to send, so the upload tool must not run either.
TEST_F(DiskProbeRun, ProbeFileCannotBeCreated) {
    list(sda + "\n#EOF\n");
    cfg.probeDir = dir / "missing-dir";
    EXPECT_EQ(runDiskProbe(args, cfg), kOutcomeFileError);
    EXPECT_FALSE(std::filesystem::exists(uploads));
}

TEST_F(DiskProbeRun, LimitStopsEveryToolProcessAndTheNextDiskFollows) {
    // The tool leaves a child under its own name; both outlive the limit.
    tool("echo \"start $4\" >&2\n(exec -a '" + cfg.watch.toolPath + "' sleep 30) &\nexec -a '" +
         cfg.watch.toolPath + "' sleep 30\n");
    list(sda + "\n" + sdb + "\n#EOF\n");
    // One second for each disk, against processes that would sleep for 30. Two disks take a little
    // over two seconds, so the bound of 8 below leaves room for a slow machine but not for waiting
    // out a sleep.
    cfg.timeLimit = 1;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(runDiskProbe(args, cfg), kOutcomeOk);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::seconds(8));
    std::string content = TestDir::read(probe);
    EXPECT_NE(content.find("#DISK=2\n" + sdb + "\nstart i=2\n"), std::string::npos) << content;
    // nothing of ours is left running
    ASSERT_EQ(killProc(1, cfg.watch), 0);
}

// The tool itself exits at once, but its child runs on under the same name for 1.5 s, and the run
// must last as long. The bound is 100 ms lower to allow for timing differences.
TEST_F(DiskProbeRun, WatchFollowsWhatTheToolLeftRunning) {
    tool("(exec -a '" + cfg.watch.toolPath + "' sleep 1.5) &\nexit 0\n");
    list(sda + "\n#EOF\n");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(runDiskProbe(args, cfg), kOutcomeOk);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1400));
    EXPECT_EQ(killProc(1, cfg.watch), 0);
}

// The listing runs for the first disk of a run (its file is this run's);
// after that a quick disk whose tool has ended and left nothing of its name
// skips it, and one whose tool left a process under its name is still
// followed until that process ends.
TEST_F(DiskProbeRun, ListingSkippedOnlyWhenNothingCouldBeTheTool) {
    const std::string count = dir / "listings";
    // Puts a counter before the real command: each listing adds the two characters of "x" and a
    // newline.
    cfg.watch.listingCommand = "echo x >> '" + count + "'; " + cfg.watch.listingCommand;
    list(sda + "\n" + sdb + "\n" + sda + "\n#EOF\n");
    ASSERT_EQ(runDiskProbe(args, cfg), kOutcomeOk);
    EXPECT_EQ(TestDir::read(count), "x\n") << "one listing for three quick disks";
    EXPECT_NE(TestDir::read(probe).find("#DISK=3\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(cfg.watch.listingFile));

    // Starts the count again, so the check at the end sees the second run alone.
    std::filesystem::remove(count);
    // Disk 2's tool leaves a process under the tool's name for 1.5 s.
    tool("if [ \"$4\" = i=2 ]; then (exec -a '" + cfg.watch.toolPath + "' sleep 1.5) & fi\nexit 0\n");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(runDiskProbe(args, cfg), kOutcomeOk);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1400));
    EXPECT_EQ(killProc(1, cfg.watch), 0) << "the watch of disk 2 waited for what its tool left";
    // Four characters are two listings: the one for the first disk and at least one for disk 2.
    EXPECT_GE(TestDir::read(count).size(), 4u) << "disk 2 was watched through the listing";
}

// Five disks at a full second each would take 5 s, so a limit of 4 s tells the two behaviours
// apart.
TEST_F(DiskProbeRun, QuickToolDoesNotWaitForTheNextWholeSecond) {
    // Watched literally, every disk would cost at least a second.
    list(sda + "\n" + sdb + "\n" + sda + "\n" + sdb + "\n" + sda + "\n#EOF\n");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(runDiskProbe(args, cfg), kOutcomeOk);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    EXPECT_NE(TestDir::read(probe).find("#DISK=5\n"), std::string::npos);
}
