#include "frame.h"

#include "common/basedir.h"
#include "lanthorn_log.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lanthorn;
using testutil::ScratchDir;

namespace {

// Port list with word i = base + i (little-endian words).
std::array<std::uint8_t, 34> portsFrom(int base) {
    // Base + 16 has to stay within 65535, as each word has just two bytes. With base 1000, word 10
    // is 1010 = 0x03F2 and is stored as F2 03 at offsets 20 and 21.
    std::array<std::uint8_t, 34> p{};
    for (int i = 0; i < 17; ++i) {
        int v = base + i;
        p[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        p[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return p;
}

// Sets word 7 alone, at offsets 14 and 15, and leaves the other words zero. It is the word the 'd'
// mode stores as PortNoForxferc. 56023 = 0xDAD7 becomes D7 DA.
std::array<std::uint8_t, 34> portsWithWord7(int word7) {
    std::array<std::uint8_t, 34> p{};
    p[14] = static_cast<std::uint8_t>(word7 & 0xFF);
    p[15] = static_cast<std::uint8_t>(word7 >> 8);
    return p;
}

}  // namespace

TEST(Args, Table) {
    struct C {
        std::vector<const char*> argv;
        int rc;
        char mode;
        int count;
        std::string err;
    };
    // Only the exact two-character flag picks a mode: "-dx" and "d" are accepted without a message
    // but leave the default 'a'. A "-c" with no number after it keeps the count of 10, while
    // counts of 1 and 2147483647 are refused. The 20-digit number shows that the message quotes at
    // most 15 characters of the argument.
    const std::vector<C> cases = {
        {{"Lanthorn"}, -1, 'a', 10, "argument count error(1).\n"},
        {{"Lanthorn", "-a", "-c", "4", "x"}, -1, 'a', 10, "argument count error(5).\n"},
        {{"Lanthorn", "-x"}, -1, 'a', 10, "argument error:the first argument must be -a|-A or -d|-D.(-x)\n"},
        {{"Lanthorn", "-A"}, 0, 'a', 10, ""},
        {{"Lanthorn", "-a"}, 0, 'a', 10, ""},
        {{"Lanthorn", "-D"}, 0, 'd', 10, ""},
        {{"Lanthorn", "-dx"}, 0, 'a', 10, ""},
        {{"Lanthorn", "d"}, 0, 'a', 10, ""},
        {{"Lanthorn", "-d", "-c", "1"}, -1, 'd', 10, "argument NetDeviceCnt error.(1)\n"},
        {{"Lanthorn", "-d", "-c", "4"}, 0, 'd', 4, ""},
        {{"Lanthorn", "-d", "-C", "2"}, 0, 'd', 2, ""},
        {{"Lanthorn", "-d", "-c", "2147483647"}, -1, 'd', 10, "argument NetDeviceCnt error.(2147483647)\n"},
        {{"Lanthorn", "-d", "-c", "99999999999999999999"}, -1, 'd', 10,
         "argument NetDeviceCnt error.(999999999999999)\n"},
        {{"Lanthorn", "-d", "-c", "abc"}, -1, 'd', 10, "argument NetDeviceCnt error.(abc)\n"},
        {{"Lanthorn", "-d", "-c"}, 0, 'd', 10, ""},
        {{"Lanthorn", "-d", "-q", "4"}, -1, 'd', 10,
         "argument error:the second argument must be [-c|-C] and follow with a thrid argument format as an "
         "Integer.(-q)\n"},
        {{"Lanthorn", "-d", "-cc", "-4"}, -1, 'd', 10, ""},
        {{"Lanthorn", "-d", "x", "4"}, 0, 'd', 10, ""},
    };
    for (const auto& c : cases) {
        // A new Args per row, so that the defaults 'a' and 10 are visible wherever the arguments
        // set nothing.
        Args a;
        testing::internal::CaptureStderr();
        // The vector has no null pointer after its last element, unlike the argv of main, so the
        // parser has to rely on the count alone.
        int rc = BootIP_iChkArg(static_cast<int>(c.argv.size()), c.argv.data(), a);
        std::string err = testing::internal::GetCapturedStderr();
        std::string label = c.argv.size() > 1 ? c.argv[1] : "(none)";
        for (std::size_t i = 2; i < c.argv.size(); ++i) label += std::string(" ") + c.argv[i];
        EXPECT_EQ(c.rc, rc) << label;
        EXPECT_EQ(c.err, err) << label;
        // Mode and count are compared for accepted command lines only; in rows with rc -1 these
        // two columns are not checked.
        if (rc == 0) {
            EXPECT_EQ(c.mode, a.outputFlag) << label;
            EXPECT_EQ(c.count, a.deviceCount) << label;
        }
    }
}

TEST(Args, UsageErrorExitsWith101BeforeAnyFile) {
    const char* argv[] = {"Lanthorn", "-z"};
    // The usage message is captured and dropped, which keeps it out of the test output; the exit
    // code is what is compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(kExitUsage, lanthornMain(2, argv));
    testing::internal::GetCapturedStderr();
}

TEST(BasePath, IsTheAgentsRule) {
    // The same choice as Morwick's and MorwickClean's: a link in the newer
    // directory's place counts as the directory (common/basedir).
    EXPECT_EQ(chooseBasePath(), chooseBaseDir(kBaseDirNew, kBaseDirOld));
}

// The mode selects both the subdirectory and the file names: 'd' gives morwick, 'a' gives agent.
// The temporary file shares the directory of the config file, and rename(2) can replace a file
// only within one file system.
TEST(ModeFiles, Paths) {
    ModeFiles d = filesFor("/opt/qpxclient", 'd');
    EXPECT_EQ("/opt/qpxclient/morwick/log/Lanthorn.log", d.log);
    EXPECT_EQ("/opt/qpxclient/morwick/etc/morwick.cfg", d.config);
    EXPECT_EQ("/opt/qpxclient/morwick/etc/morwicktmp.cfg", d.temp);
    ModeFiles a = filesFor("/usr/zorvani/qpx", 'a');
    EXPECT_EQ("/usr/zorvani/qpx/agent/log/Lanthorn.log", a.log);
    EXPECT_EQ("/usr/zorvani/qpx/agent/etc/server.inf", a.config);
    EXPECT_EQ("/usr/zorvani/qpx/agent/etc/servertmp.inf", a.temp);
}

// Keys already in the file are replaced on their own line, and the missing ones follow at the end.
// Since the base is 1000, the last digits of each port give its word index: PortNumber is word 0,
// PortNoPowerControl 2, PortNoSendClientInfo 3, PortShtdError 10 and PortNoForFDS 13.
TEST(WriteServerInfo, AgentModeReplacesInPlaceAndAppendsInTableOrder) {
    ScratchDir dir;
    std::string cfg = dir.file("server.inf"), tmp = dir.file("servertmp.inf");
    testutil::writeText(cfg,
                        "# agent settings\n"
                        "qpxserverip=10.0.0.9\n"
                        "LogLevel=4\n"
                        "PortNumberOld=1\n"          // merely starts with a key: replaced too
                        "PortShtdError=5\n"
                        "PortNoForxferc=77\n"        // not an agent key: unchanged
                        " PortNoForFDS=9\n");        // does not start with the key: unchanged
    ::chmod(cfg.c_str(), 0640);
    ASSERT_EQ(0, WriteSrvInfoToFile('a', cfg, tmp, "10.0.0.7", portsFrom(1000)));
    EXPECT_EQ("# agent settings\n"
              "qpxserverip=10.0.0.7\n"
              "LogLevel=4\n"
              "PortNumber=1000\n"
              "PortShtdError=1010\n"
              "PortNoForxferc=77\n"
              " PortNoForFDS=9\n"
              "PortNoPowerControl=1002\n"
              "PortNoSendClientInfo=1003\n"
              "PortNoForFDS=1013\n",
              testutil::readText(cfg));
    // A successful rewrite leaves no temporary file behind.
    EXPECT_FALSE(testutil::exists(tmp));
    // The rewritten config must keep the 0640 it was given before the call; a file newly created
    // with default permissions would usually differ. The mask 07777 removes the file type bits
    // from st_mode.
    struct stat st {};
    ASSERT_EQ(0, ::stat(cfg.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

// PortNumber is replaced in agent mode but must stay at 3 here. The port 50000 + 7 = 50007 lies
// above 32767, so it also shows that the word is taken as unsigned: as a signed 16-bit value it
// would come out as -15529.
TEST(WriteServerInfo, ApplierModeWritesOnlyAddressAndTransferPort) {
    ScratchDir dir;
    std::string cfg = dir.file("morwick.cfg"), tmp = dir.file("morwicktmp.cfg");
    testutil::writeText(cfg, "logdir=$QPXHOSTDIR/morwick/log\nPortNumber=3\nRetryTimeoutForBootIP=900\n");
    ASSERT_EQ(0, WriteSrvInfoToFile('d', cfg, tmp, "10.0.0.7", portsFrom(50000)));
    EXPECT_EQ("logdir=$QPXHOSTDIR/morwick/log\nPortNumber=3\nRetryTimeoutForBootIP=900\n"
              "qpxserverip=10.0.0.7\nPortNoForxferc=50007\n",
              testutil::readText(cfg));
}

TEST(WriteServerInfo, LastLineWithoutNewlineStaysItsOwnLine) {
    ScratchDir dir;
    std::string cfg = dir.file("server.inf"), tmp = dir.file("servertmp.inf");
    testutil::writeText(cfg, "LogLevel=4");
    ASSERT_EQ(0, WriteSrvInfoToFile('d', cfg, tmp, "10.0.0.7", portsFrom(1)));
    EXPECT_EQ("LogLevel=4\nqpxserverip=10.0.0.7\nPortNoForxferc=8\n", testutil::readText(cfg));
}

TEST(WriteServerInfo, LongLinesCopiedUnchanged) {
    ScratchDir dir;
    std::string cfg = dir.file("server.inf"), tmp = dir.file("servertmp.inf");
    // 308 characters and a newline must come back unchanged, and the key on the line after them
    // must still be recognised.
    std::string longLine = "comment=" + std::string(300, 'z') + "\n";
    testutil::writeText(cfg, longLine + "qpxserverip=1.1.1.1\n");
    ASSERT_EQ(0, WriteSrvInfoToFile('d', cfg, tmp, "10.0.0.7", portsFrom(1)));
    EXPECT_EQ(longLine + "qpxserverip=10.0.0.7\nPortNoForxferc=8\n", testutil::readText(cfg));
}

// A line longer than one read is judged by its start only: a replaced line
// leaves no remnant, and a key in the middle of a long line is no key.
TEST(WriteServerInfo, LongLinesAreJudgedByTheirStart) {
    ScratchDir dir;
    std::string cfg = dir.file("morwick.cfg"), tmp = dir.file("morwicktmp.cfg");
    // Exactly kCfgLineMax characters stand before the embedded key, so a reader that treats each
    // piece of that size as a new line would see qpxserverip at the start of the second piece.
    const std::string comment = "# " + std::string(kCfgLineMax - 2, 'c') + "qpxserverip=1.1.1.1\n";
    // Replacing just the first piece of this line would leave a tail of nines in front of
    // LogLevel.
    testutil::writeText(cfg, comment + "PortNoForxferc=" + std::string(200, '9') + "\nLogLevel=3\n");
    ASSERT_EQ(0, WriteSrvInfoToFile('d', cfg, tmp, "10.0.0.7", portsFrom(1)));
    // The address is appended at the end because the text inside the comment does not count as an
    // existing qpxserverip line.
    EXPECT_EQ(comment + "PortNoForxferc=8\nLogLevel=3\nqpxserverip=10.0.0.7\n", testutil::readText(cfg));
}

// Two ways to fail with -1: no config to read, and a temporary file whose directory does not
// exist. In the second case the config must still hold its old text, so it may not be touched
// before the temporary file could be opened.
TEST(WriteServerInfo, MissingFileOrUnwritableTempFails) {
    ScratchDir dir;
    EXPECT_EQ(-1, WriteSrvInfoToFile('a', dir.file("none.inf"), dir.file("t.inf"), "10.0.0.7", portsFrom(1)));
    std::string cfg = dir.file("server.inf");
    testutil::writeText(cfg, "qpxserverip=1.1.1.1\n");
    EXPECT_EQ(-1, WriteSrvInfoToFile('a', cfg, dir.file("no/such/dir/t.inf"), "10.0.0.7", portsFrom(1)));
    EXPECT_EQ("qpxserverip=1.1.1.1\n", testutil::readText(cfg));
}

TEST(WriteServerInfo, PlantedSymlinkAtTempNameIsNotFollowed) {
    ScratchDir dir;
    std::string cfg = dir.file("server.inf"), tmp = dir.file("servertmp.inf"), victim = dir.file("victim");
    testutil::writeText(cfg, "qpxserverip=1.1.1.1\n");
    testutil::writeText(victim, "keep me\n");
    // Opening the temporary name for writing through this link would overwrite the victim. The
    // call must still succeed, with the new settings in the config and the victim's text
    // unchanged.
    ASSERT_EQ(0, ::symlink(victim.c_str(), tmp.c_str()));
    ASSERT_EQ(0, WriteSrvInfoToFile('d', cfg, tmp, "10.0.0.7", portsFrom(1)));
    EXPECT_EQ("keep me\n", testutil::readText(victim));
    EXPECT_EQ("qpxserverip=10.0.0.7\nPortNoForxferc=8\n", testutil::readText(cfg));
}

// The result is 1 when both the address and word 7 match the file, and 0 when either differs.
// Without a PortNoForxferc line the old port counts as 56023, but a missing address line is always
// a difference.
TEST(CompareOld, Table) {
    struct C {
        const char* what;
        std::string file;
        int word7;
        int want;
    };
    // Here a key has to match in full, so qpxserveripX is ignored, whereas WriteSrvInfoToFile also
    // replaces lines that merely start with a key. The port 65537 is reduced to 16 bits, 65537 -
    // 65536 = 1, and therefore equals word 7 of 1.
    const std::vector<C> cases = {
        {"same address, no port line, 56023", "qpxserverip=10.0.0.7\n", 56023, 1},
        {"same address, no port line, other port", "qpxserverip=10.0.0.7\n", 56024, 0},
        {"other address", "qpxserverip=10.0.0.8\n", 56023, 0},
        {"no address line", "PortNoForxferc=56023\n", 56023, 0},
        {"port line equal", "qpxserverip=10.0.0.7\nPortNoForxferc=7000\n", 7000, 1},
        {"later lines win", "qpxserverip=10.0.0.1\nPortNoForxferc=1\nqpxserverip=10.0.0.7\nPortNoForxferc=7000\n",
         7000, 1},
        {"key must match exactly", "qpxserveripX=10.0.0.7\nqpxserverip=10.0.0.2\n", 56023, 0},
        {"value is the first word", "qpxserverip=10.0.0.7 # old\n", 56023, 1},
        {"port taken as 16 bits", "qpxserverip=10.0.0.7\nPortNoForxferc=65537\n", 1, 1},
        {"old value read up to 15 characters", "qpxserverip=10.0.0.7777777777\n", 56023, 0},
        {"a key inside a long line is no key",
         "qpxserverip=10.0.0.8\n# " + std::string(kCfgLineMax - 2, 'c') + "qpxserverip=10.0.0.7\n", 56023, 0},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        std::string cfg = dir.file("morwick.cfg");
        testutil::writeText(cfg, c.file);
        EXPECT_EQ(c.want, CompareSrvInfowithTheOld(cfg, "10.0.0.7", portsWithWord7(c.word7))) << c.what;
    }
    ScratchDir dir;
    // A missing file is reported with a code of its own, so callers can tell it from a mere
    // difference.
    EXPECT_EQ(kExitNoOldFile, CompareSrvInfowithTheOld(dir.file("missing.cfg"), "10.0.0.7", portsWithWord7(1)));

    // An address of the full 15 characters compares against the first 15 of the old value.
    std::string cfg = dir.file("long.cfg");
    // The old value has 16 characters; its final 9 falls away and the rest equals the new address.
    // There is no port line, so 56023 matches as well.
    testutil::writeText(cfg, "qpxserverip=100.100.100.1009\n");
    EXPECT_EQ(1, CompareSrvInfowithTheOld(cfg, "100.100.100.100", portsWithWord7(56023)));
}

TEST(RetryTime, Table) {
    struct C {
        std::string file;
        int want;
        std::string after;  // file content afterwards
    };
    // Values of 1 and 1800 are used as they are; 0, -3 and 5000 give 900, but the line in the file
    // is left alone. Only a missing key is written back, after a newline if the last line lacks
    // one. An empty file counts as a missing key, not as a failure.
    const std::vector<C> cases = {
        {"RetryTimeoutForBootIP=1\n", 1, "RetryTimeoutForBootIP=1\n"},
        {"RetryTimeoutForBootIP=1800\n", 1800, "RetryTimeoutForBootIP=1800\n"},
        {"RetryTimeoutForBootIP=0\n", 900, "RetryTimeoutForBootIP=0\n"},
        {"RetryTimeoutForBootIP=5000\n", 900, "RetryTimeoutForBootIP=5000\n"},
        {"RetryTimeoutForBootIP=-3\n", 900, "RetryTimeoutForBootIP=-3\n"},
        {"LogLevel=3\n", 900, "LogLevel=3\nRetryTimeoutForBootIP=900\n"},
        {"LogLevel=3", 900, "LogLevel=3\nRetryTimeoutForBootIP=900\n"},
        {"", 900, "RetryTimeoutForBootIP=900\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        std::string cfg = dir.file("server.inf");
        testutil::writeText(cfg, c.file);
        // 0 is not an expected result in any row, so a call that leaves t unset is noticed.
        int t = 0;
        EXPECT_EQ(1, GetTimeFromCFGFile(cfg, t)) << c.file;
        EXPECT_EQ(c.want, t) << c.file;
        EXPECT_EQ(c.after, testutil::readText(cfg)) << c.file;
    }
}

// The return value -1 says that the file was not there, yet t still receives the default of 900
// and the file is created with it.
TEST(RetryTime, MissingFileIsCreated) {
    ScratchDir dir;
    std::string cfg = dir.file("server.inf");
    int t = 0;
    EXPECT_EQ(-1, GetTimeFromCFGFile(cfg, t));
    EXPECT_EQ(900, t);
    EXPECT_EQ("RetryTimeoutForBootIP=900\n", testutil::readText(cfg));
    // With the directory missing as well, no file can be created; the result is again -1 with t at
    // 900.
    EXPECT_EQ(-1, GetTimeFromCFGFile(dir.file("no/dir/server.inf"), t));
    EXPECT_EQ(900, t);
}
