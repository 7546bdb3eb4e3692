/*
 * Runs whole passes of ChkDrvLst over a driver list written to a scratch directory and a fake PCI
 * tree, then compares the generated shell script, the messages and the return code. Mode, server
 * and list name travel through global settings, so a test changes those first and then calls
 * pass(), which writes the list, runs the pass and reads the script back. PrintShellDriver and
 * DriverTable are also tested directly, without the fixture. Expected script text is spelled out
 * byte for byte in places, so a change of spacing in the generator shows up here.
 */
#include "chkdrvlst.h"
#include "drivertable.h"
#include "fixtures.h"
#include "pcidevice.h"
#include "script.h"
#include "settings.h"
#include "sysutil/spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace drvsel;
using drvsel_test::driverList;
using drvsel_test::FakeDevice;
using drvsel_test::MessageCapture;
using drvsel_test::ScratchDir;

namespace {

// Overlapping hits count too, because each search resumes one character after the last hit.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Each test gets its own directory with two devices, 8086:100e and 14e4:1657, and starts in
// network mode. List lines naming these ids apply; lines such as dead:beef find no device.
class ScriptPass : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are globals that outlive a test; DebugModesPrintAndWriteNoScript, for one,
        // leaves geDbgMode set. Clearing them first keeps one test from steering the next.
        ClearSettings();
        FakeDevice e1000{0x0010, 0x8086, 0x100e, 0x8086, 0x001e, 0x0200, 0x03};
        FakeDevice tg3{0x0018, 0x14e4, 0x1657, 0x103c, 0x22be, 0x0200, 0x01};
        drvsel_test::writePciTree(dir.file("pci"), {e1000, tg3});
        // pci was constructed with this path before the tree was written, so Get has to come after
        // writePciTree.
        ASSERT_EQ(pci.Get(), 0);
        network();
    }
    void network() {
        gucSvrIPAddr = "10.0.0.5";
        gucNICDevice = "eth0";
        gucPortNo = "";
        geNetworkEnv = 1;
    }
    // With the flag at 0 drivers are copied from beside the list instead of being fetched with
    // xferc. gucPortNo is left as it was.
    void local() {
        gucSvrIPAddr.clear();
        gucNICDevice.clear();
        geNetworkEnv = 0;
    }
    // Writes the list, runs the pass; the script text (or "" when none).
    int pass(const std::string& version, const std::vector<std::string>& lines, std::string& script,
             const std::string& listName = "list.txt") {
        // A listName with a directory part, such as drv/list.txt, puts the list below the scratch
        // directory, which then shows in the copy lines of local mode.
        dir.write(listName, driverList(version, lines));
        gucDrvLstName = dir.file(listName);
        int ret = ChkDrvLst(pci, scriptPath());
        // Read back whatever the pass returned, so failure tests can see that an older script is
        // still in place.
        script = dir.read("AddDrv.sh");
        return ret;
    }
    std::string scriptPath() const { return dir.file("AddDrv.sh"); }

    // Must stay declared before pci: members are initialised in declaration order, and the
    // initialiser of pci calls dir.file().
    ScratchDir dir;
    CPCIDevice pci{dir.file("pci")};
};

// Splits off everything up to and including the mkdir line, which closes the header. If that line
// is missing the result is empty, and a test that skips the header then compares the whole script
// and fails visibly.
std::string headerOf(const std::string& script) {
    const std::string end = "mkdir -p -m 777 ${DLPATH} 2>/dev/null\n";
    auto pos = script.find(end);
    return pos == std::string::npos ? "" : script.substr(0, pos + end.size());
}

TEST_F(ScriptPass, NothingAppliesGivesHeaderBlankLineAndExit) {
    geBootMode = BOOT_MODE_PXE;
    std::string script;
    // The first line names a device that is not in the tree. The second names one that is, but has
    // 9 where the applying lines of the other tests have 0 or 1.
    ASSERT_EQ(pass("2.0", {"x:1:dead:beef:*:*:*:*:::p:a.ko", "x:9:8086:100e:*:*:*:*:::p:b.ko"}, script), 0);
    std::string header = headerOf(script);
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(script, header + "\nexit 0;\n");
    EXPECT_EQ(count(header, "\n"), 63u);
    const std::string start =
        "#!/bin/sh\n\n# define global variable\nSVRIP=\"10.0.0.5\"\nNICDEV=\"eth0\"\nPORTNO=\"\"\n"
        "DLPATH=\"/tmp/drivers\"\n\n# Error check function.\nErrorCheck()\n{\n    if [ $2 != 0 ];\n    then\n";
    EXPECT_EQ(header.substr(0, start.size()), start);
    EXPECT_NE(header.find("        # For stop the scenario.\n"
                          "        /bin/xferc ${SVRIP} ../$3 /tmp/not-found-dir ${NICDEV} ${PORTNO} 2>/dev/null;\n\n"
                          "        # Print error message with syslog.\n"
                          "        /usr/bin/logger -p local0.error -s -t \"AddDrv.sh\" \"ERROR: $3: Cannot $1 "
                          "driver file.\";\n"),
              std::string::npos);
    // The backslashes are doubled for C++ only; the script holds single ones, which sed needs for
    // the group and for the back reference.
    EXPECT_NE(header.find("    iscsiMAC=`echo $iscsiTEMP | sed "
                          "'s/.*nic\\.HWADDR=\\([[:xdigit:]:]\\+\\).*/\\1/'`\n"),
              std::string::npos);
    EXPECT_NE(header.find("}\n\n# Create driver download directory.\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(scriptPath().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions; the script has to
    // come out executable.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(ScriptPass, LocalHeaderHasNoServerLines) {
    local();
    std::string script;
    ASSERT_EQ(pass("2.0", {}, script), 0);
    std::string header = headerOf(script);
    // Five lines fewer than the 63 of the network header, three of them the SVRIP, NICDEV and
    // PORTNO assignments.
    EXPECT_EQ(count(header, "\n"), 58u);
    EXPECT_EQ(header.find("SVRIP"), std::string::npos);
    EXPECT_EQ(header.find("xferc"), std::string::npos);
    // 59 is the length of the expected text: 11 for the shebang and the blank line, 25 for the
    // comment, 22 for the DLPATH line and 1 for the closing blank line. It has to change together
    // with that text.
    EXPECT_EQ(header.substr(0, 59), "#!/bin/sh\n\n# define global variable\nDLPATH=\"/tmp/drivers\"\n\n");
}

TEST_F(ScriptPass, NetworkDriverBlock) {
    // Set before pass(), because the header takes its PORTNO line from this global.
    gucPortNo = "8080";
    std::string script;
    MessageCapture cap;
    ASSERT_EQ(pass("3.0", {"x:1:8086:100e:*:*:*:*::-f:linux/e1000:e1000.ko:debug=1"}, script), 0);
    // The block follows straight after the header. In the INFO line the name is padded to 42
    // columns, so the 8 characters of e1000.ko are followed by 34 blanks before "[ OK ]".
    EXPECT_EQ(script.substr(headerOf(script).size()),
              "\n"
              "# ===== Driver: e1000.ko =====\n"
              "/bin/xferc ${SVRIP} linux/e1000/e1000.ko ${DLPATH} ${NICDEV} ${PORTNO} 2>/dev/null;\n"
              "ErrorCheck get $? e1000.ko;\n"
              "/bin/chmod +x ${DLPATH}/e1000.ko 2>/dev/null;\n"
              "/sbin/insmod -f ${DLPATH}/e1000.ko debug=1 2>/dev/null;\n"
              "ErrorCheck insmod $? e1000.ko;\n"
              "/usr/bin/logger -p local0.info -s -t \"AddDrv.sh\" \"INFO: insmod e1000.ko" +
                  std::string(42 - 8, ' ') +
                  "[ OK ]\";\n"
                  "\n"
                  "exit 0;\n");
    EXPECT_NE(script.find("PORTNO=\"8080\"\n"), std::string::npos);
    EXPECT_TRUE(cap.has("[INF] Use Driver: e1000.ko [ insmod option: -f / Download path: linux/e1000 / Driver "
                        "option: debug=1 ]"));
}

// In local mode only the part of the download path after its last slash is kept. "linux/e1000"
// therefore becomes "e1000/", while "linux/e1000/" has an empty last part and gives a doubled
// slash, which still names a file directly beside the list.
TEST_F(ScriptPass, LocalCopyLineUsesTheLastPathComponent) {
    local();
    struct Case {
        const char* path;
        const char* copy;
    } cases[] = {
        {"linux/e1000", "e1000/"},
        {"e1000", "e1000/"},
        {"linux/e1000/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string script;
        ASSERT_EQ(pass("2.0", {std::string("x:0:0:0:*:*:*:*:::") + c.path + ":e1000.ko"}, script, "drv/list.txt"),
                  0);
        EXPECT_NE(script.find("/bin/cp " + dir.path() + "/drv/" + c.copy + "e1000.ko ${DLPATH};\n"),
                  std::string::npos)
            << script;
    }
}

// Calls PrintShellDriver directly, since the fixture's scratch directory would always give the
// list an absolute path. The "." appears only when both parts are empty; with "e1000" as the path
// the source is simply e1000/a.ko.
TEST(ScriptText, LocalCopySourceStaysBesideARelativeList) {
    // Neither a directory part of the list path nor a last component of the
    // download path: the file lies beside the list, never in "/".
    ClearSettings();
    struct Case {
        const char* list;
        const char* path;
        const char* copy;
    } cases[] = {
        {"list.txt", "", "/bin/cp ./a.ko ${DLPATH};\n"},
        {"list.txt", "linux/", "/bin/cp ./a.ko ${DLPATH};\n"},
        {"list.txt", "e1000", "/bin/cp e1000/a.ko ${DLPATH};\n"},
        {"/mnt/drv/list.txt", "", "/bin/cp /mnt/drv//a.ko ${DLPATH};\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " + " + c.path);
        gucDrvLstName = c.list;
        std::string out;
        // The fields go by position: driver name, download path, insmod option, driver option.
        PrintShellDriver(out, TYP_STR_USE_DRIVER{"a.ko", c.path, "", ""});
        EXPECT_NE(out.find(c.copy), std::string::npos) << out;
    }
    // Without this the last list name would stay in the global for whatever test runs next.
    ClearSettings();
}

// A driver counts as already written when its name, insmod option and driver option all match an
// earlier one; the download path plays no part.
TEST_F(ScriptPass, EachDriverOnce) {
    std::string script;
    ASSERT_EQ(pass("3.0",
                   {
                       "x:1:8086:100e:*:*:*:*::-a:first/path:e1000.ko,mii.ko::",
                       "x:1:14e4:1657:*:*:*:*::-a:second/path:e1000.ko::",    // same driver, other path
                       "x:0:0:0:*:*:*:*::-b:first/path:e1000.ko::",           // other insmod option
                       "x:0:0:0:*:*:*:*::-a:first/path:e1000.ko:x=1",         // other driver option
                       "x:0:0:0:*:*:*:*::-a:first/path:mii.ko::",             // repeated
                       "x:0:0:0:*:*:*:*:::p:call_iscsistart,call_iscsistart::",
                   },
                   script),
              0);
    // One block each for -a, for -b and for -a with x=1. The line with second/path equals the
    // first apart from its path and is dropped.
    EXPECT_EQ(count(script, "# ===== Driver: e1000.ko ====="), 3u);
    EXPECT_EQ(count(script, "# ===== Driver: mii.ko ====="), 1u);
    EXPECT_EQ(count(script, "second/path"), 0u) << "the first line's path is kept";
    // The two blanks before "2>" surround the empty driver option.
    EXPECT_EQ(count(script, "/sbin/insmod -a ${DLPATH}/e1000.ko  2>"), 1u);
    EXPECT_EQ(count(script, "/sbin/insmod -b ${DLPATH}/e1000.ko  2>"), 1u);
    EXPECT_EQ(count(script, "/sbin/insmod -a ${DLPATH}/e1000.ko x=1 2>"), 1u);
    // call_iscsistart is not treated as a file: it becomes a call of the shell function, without a
    // driver block, and repeats of it are dropped like those of a driver.
    EXPECT_EQ(count(script, "\nISCSIStart;\n"), 1u);
    EXPECT_EQ(count(script, "call_iscsistart"), 0u);
    // Blocks keep the order of the list.
    EXPECT_LT(script.find("Driver: mii.ko"), script.find("insmod -b"));
}

TEST_F(ScriptPass, UnsafeValuesNeverReachTheScript) {
    const std::string bad[] = {";", "&", "|", "`", "$", "<", ">", "(", ")", "\\", "'", "\""};
    for (const std::string& c : bad) {
        // The index picks the tainted field: 0 driver name, 1 download path, 2 insmod option, 3
        // driver option. The list line joins them in another order.
        for (int field : {0, 1, 2, 3}) {
            std::string values[4] = {"evil.ko", "path", "-o", "x=1"};
            values[field] = "a" + c + "b";
            SCOPED_TRACE("field " + std::to_string(field) + " holding " + c);
            std::string script;
            MessageCapture cap;
            // With field 1 tainted, the refused record differs from the third line only in its
            // path, which the duplicate check ignores. If a refused record were remembered as
            // written, the sound evil.ko line would be dropped as a repeat, so the refusal has to
            // come without leaving a trace in the table.
            ASSERT_EQ(pass("3.0",
                           {"x:0:0:0:*:*:*:*::" + values[2] + ":" + values[1] + ":" + values[0] + ":" + values[3],
                            "x:0:0:0:*:*:*:*::-o:path:good.ko::",
                            "x:0:0:0:*:*:*:*::-o:path:evil.ko:x=1"},
                           script),
                      0);
            EXPECT_EQ(script.find("a" + c + "b"), std::string::npos);
            EXPECT_TRUE(cap.has("[WRN] Warning: DrvLst(line:6): Driver left out"));
            EXPECT_NE(script.find("Driver: good.ko"), std::string::npos) << "the pass goes on";
            // A sound line for the same driver is still written.
            EXPECT_EQ(count(script, "# ===== Driver: evil.ko ====="), 1u);
            EXPECT_TRUE(script.ends_with("\nexit 0;\n"));
        }
    }
}

// Blanks, glob characters and a leading dash would change the meaning of an unquoted word in the
// script. Names are judged one by one, so ok.ko survives beside three refused neighbours, and an
// empty name in front of a comma is skipped while e.ko is kept. A path with a blank loses its
// driver.
TEST_F(ScriptPass, WordsThatWouldSplitOrGlobAreRefused) {
    std::string script;
    ASSERT_EQ(pass("3.0",
                   {"x:0:0:0:*:*:*:*:::p:a b.ko,*.ko,-rf,ok.ko::", "x:0:0:0:*:*:*:*:::p q:p.ko::",
                    "x:0:0:0:*:*:*:*::-o x:p:opts.ko:a=1 b=2", "x:0:0:0:*:*:*:*:::p:,e.ko::"},
                   script),
              0);
    // The three are ok.ko, opts.ko and e.ko.
    EXPECT_EQ(count(script, "# ===== Driver:"), 3u) << script;
    // Options may consist of several words, so blanks are allowed there and reach the command line
    // as they are.
    EXPECT_NE(script.find("/sbin/insmod -o x ${DLPATH}/opts.ko a=1 b=2 2>/dev/null;"), std::string::npos);
    EXPECT_NE(script.find("Driver: e.ko"), std::string::npos);
}

TEST_F(ScriptPass, DriverNamesThatLeaveTheDownloadDirectoryAreRefused) {
    // The name is used as ${DLPATH}/NAME for chmod and insmod: it must name a
    // file inside the download directory.
    const std::string names[] = {"../../etc/shadow", "sub/x.ko", "/sbin/evil.ko", "..", "."};
    // Both modes are run because they transfer the file with different commands but share the
    // later use of ${DLPATH}/NAME.
    for (bool net : {true, false}) {
        if (net)
            network();
        else
            local();
        for (const std::string& name : names) {
            SCOPED_TRACE(name + (net ? " (network)" : " (local)"));
            std::string script;
            MessageCapture cap;
            ASSERT_EQ(pass("3.0", {"x:0:0:0:*:*:*:*:::p:" + name + "::", "x:0:0:0:*:*:*:*:::p:good.ko::"}, script),
                      0);
            EXPECT_EQ(count(script, "# ===== Driver:"), 1u) << script;
            EXPECT_NE(script.find("Driver: good.ko"), std::string::npos);
            EXPECT_EQ(script.find("${DLPATH}/" + name), std::string::npos);
            EXPECT_TRUE(cap.has("[WRN] Warning: DrvLst(line:6): Driver left out, its driver name"));
        }
    }
}

// The directory of the list becomes part of the cp command, where the shell would expand "$ird".
// The driver is left out even though its own fields are sound, and the pass still returns 0.
TEST_F(ScriptPass, UnsafeListDirectoryInLocalMode) {
    local();
    std::string script;
    MessageCapture cap;
    ASSERT_EQ(pass("2.0", {"x:0:0:0:*:*:*:*:::p:a.ko"}, script, "we$ird/list.txt"), 0);
    EXPECT_EQ(script.find("a.ko"), std::string::npos);
    EXPECT_TRUE(cap.has("driver list directory"));
}

// DEBUG_MODE_ALLDRV prints each line that parses and then their number; the line with "zz" as
// vendor does not parse, hence 3 of 4. DEBUG_MODE_CHKDRV prints just those that apply, so
// dead:beef is missing as well, and no total follows.
TEST_F(ScriptPass, DebugModesPrintAndWriteNoScript) {
    const std::vector<std::string> lines = {
        "x:1:8086:100e:*:*:*:*:::p:e1000.ko",
        "x:1:dead:beef:*:*:*:*:::p:none.ko",
        "x:1:zz:beef:*:*:*:*:::p:bad.ko",
        "x:0:0:0:*:*:*:*:::p:all.ko",
    };
    for (int mode : {DEBUG_MODE_ALLDRV, DEBUG_MODE_CHKDRV}) {
        geDbgMode = mode;
        std::string script;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(pass("2.0", lines, script), 0);
        std::string out = ::testing::internal::GetCapturedStdout();
        // No file was created, and dir.read gives an empty string for that.
        EXPECT_EQ(script, "");
        EXPECT_FALSE(dir.read("AddDrv.sh").size());
        if (mode == DEBUG_MODE_ALLDRV)
            EXPECT_EQ(out,
                      "1:8086:100e:*:*:*:*::p:e1000.ko:\n"
                      "1:dead:beef:*:*:*:*::p:none.ko:\n"
                      "0:0000:0000:*:*:*:*::p:all.ko:\n"
                      "Number of valid driver data line: 3\n");
        else
            EXPECT_EQ(out,
                      "1:8086:100e:*:*:*:*::p:e1000.ko:\n"
                      "0:0000:0000:*:*:*:*::p:all.ko:\n");
    }
}

// Version and length of the list are checked before the script is opened for writing, so a refused
// list must not truncate what an earlier run produced.
TEST_F(ScriptPass, FailureBeforeCreationKeepsTheOldScript) {
    dir.write("AddDrv.sh", "old script\n");
    std::string script;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(pass("2.10", {"x:0:0:0:*:*:*:*:::p:a.ko"}, script), 307);
    EXPECT_EQ(script, "old script\n");
    // A list with nothing but its version line is refused as well, with its own code 306.
    dir.write("short.txt", "# Format Version : 2.0\n");
    gucDrvLstName = dir.file("short.txt");
    EXPECT_EQ(ChkDrvLst(pci, scriptPath()), 306);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir.read("AddDrv.sh"), "old script\n");
}

TEST_F(ScriptPass, ScriptThatCannotBeCreatedGives401) {
    // The list itself is sound, so that the pass gets as far as opening the script.
    dir.write("list.txt", driverList("2.0", {}));
    gucDrvLstName = dir.file("list.txt");
    MessageCapture cap;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ChkDrvLst(pci, dir.file("no/such/dir/AddDrv.sh")), 401);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cap.has("Error: Cannot open shell script file.(" + dir.file("no/such/dir/AddDrv.sh") + ")"));
}

// The 1100-character name makes the line too long to be read. Drivers from earlier lines stay in
// the script, later lines are not read, and the script still gets its closing exit line.
TEST_F(ScriptPass, OverlongLineEndsTheReadingButThePassSucceeds) {
    std::string script;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(pass("2.0",
                   {"x:0:0:0:*:*:*:*:::p:before.ko", "x:0:0:0:*:*:*:*:::p:" + std::string(1100, 'l'),
                    "x:0:0:0:*:*:*:*:::p:after.ko"},
                   script),
              0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(script.find("Driver: before.ko"), std::string::npos);
    EXPECT_EQ(script.find("after.ko"), std::string::npos);
    EXPECT_TRUE(script.ends_with("\nexit 0;\n"));
}

TEST_F(ScriptPass, GeneratedScriptIsValidShell) {
    for (bool net : {true, false}) {
        if (net)
            network();
        else
            local();
        std::string script;
        ASSERT_EQ(pass("3.0",
                       {"x:0:0:0:*:*:*:*::-f:linux/e1000:e1000.ko,call_iscsistart,mii.ko:debug=1",
                        "x:1:8086:100e:*:*:*:*:2c=86:::tg3.ko::"},
                       script),
                  0);
        // With -n the shell only parses the script and runs none of it, so no driver is loaded on
        // the test machine.
        auto r = sysutil::run({"/bin/sh", "-n", scriptPath()}, {.captureStderr = true});
        EXPECT_TRUE(r.ok()) << r.err;
    }
}

// Digits map to 0-9, letters of either case to 10-35 and the other characters tried here to 36.
// Case is folded for the index only: E1000.ko and e1000.ko remain different records.
TEST(DriverTable, HashIndexAndEquality) {
    EXPECT_EQ(GetHashIndex('0'), 0);
    EXPECT_EQ(GetHashIndex('9'), 9);
    EXPECT_EQ(GetHashIndex('A'), 10);
    EXPECT_EQ(GetHashIndex('a'), 10);
    EXPECT_EQ(GetHashIndex('z'), 35);
    EXPECT_EQ(GetHashIndex('_'), 36);
    EXPECT_EQ(GetHashIndex('\0'), 36);
    DriverTable t;
    auto rec = [](const char* n, const char* p, const char* i, const char* o) {
        return std::make_unique<TYP_STR_USE_DRIVER>(TYP_STR_USE_DRIVER{n, p, i, o});
    };
    const TYP_STR_USE_DRIVER* stored = nullptr;
    EXPECT_FALSE(t.IsFinished(rec("e1000.ko", "a", "", ""), &stored));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->downloadPath, "a");
    // Held despite path "b", as the path is not compared; the record from the first call stays.
    EXPECT_TRUE(t.IsFinished(rec("e1000.ko", "b", "", "")));
    EXPECT_FALSE(t.IsFinished(rec("E1000.ko", "a", "", "")));
    EXPECT_FALSE(t.IsFinished(rec("e1000.ko", "a", "-f", "")));
    EXPECT_FALSE(t.IsFinished(rec("e1000.ko", "a", "", "x=1")));
    EXPECT_EQ(t.Count(), 4u);
}

// Many records in one chain, repeated in another order and with one field
// changed: held exactly when an equal record was offered before. Option texts
// that only differ in where one field ends and the next begins stay apart.
TEST(DriverTable, ManyRecordsAgainstAPlainSearch) {
    DriverTable t;
    std::vector<TYP_STR_USE_DRIVER> offered;
    // Uses a plain linear search as the reference answer, comparing the same three fields as the
    // table. The record is copied because IsFinished takes ownership of what it is given, while r
    // is still needed for the failure message.
    auto offer = [&](TYP_STR_USE_DRIVER r) {
        bool held = false;
        for (const auto& o : offered)
            held = held || (o.driverName == r.driverName && o.insmodOption == r.insmodOption &&
                            o.driverOption == r.driverOption);
        if (!held) offered.push_back(r);
        EXPECT_EQ(t.IsFinished(std::make_unique<TYP_STR_USE_DRIVER>(r)), held) << r.driverName << "|"
                                                                             << r.insmodOption << "|" << r.driverOption;
    };
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 600; ++i) {
            // k and k + 300 give equal records, since 300 is a multiple of 2 and of 3. Round 0
            // thus offers 300 new records and 300 repeats; round 1 offers all 600 again from the
            // end backwards.
            const int k = round == 0 ? i : 599 - i;
            offer({"d" + std::to_string(k % 300) + ".ko", "p", k % 2 ? "-f" : "", k % 3 ? "" : "x=1"});
        }
    // Joined without a separator, "ab" + "c" and "a" + "bc" would be the same text, yet both
    // records are new. The third offer differs from the second only in its path and is held, which
    // makes 302 records in total.
    offer({"d1.ko", "p", "ab", "c"});
    offer({"d1.ko", "p", "a", "bc"});
    offer({"d1.ko", "q", "a", "bc"});
    EXPECT_EQ(t.Count(), offered.size());
}

}  // namespace
