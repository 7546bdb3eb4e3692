/*
 * Runs complete command lines through ChkArgument and checks the return code, the messages and the
 * global settings it fills. The fixture writes a real driver list, because f= with a file that
 * cannot be opened is itself an error. Settings are globals that outlive a call, so they are
 * cleared before each run. The last test covers the program name and the mapping of internal codes
 * to exit statuses.
 */
#include "arguments.h"
#include "app.h"
#include "fixtures.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace drvsel;
using drvsel_test::MessageCapture;
using drvsel_test::ScratchDir;

namespace {

// Builds an argc/argv pair as main would receive it. argv points into the strings held by words,
// so words must not change after construction, and a copy of the object would still point at the
// original's strings.
struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        // The program name goes in before any pointer is taken, because inserting moves the
        // strings.
        words.insert(words.begin(), "/sbin/drvpick");
        for (auto& s : words) argv.push_back(s.data());
        // The closing null follows the C convention for argv and is not counted by argc().
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
};

class ArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing comes first so that it cannot undo the name set after it.
        ClearSettings();
        gucProgName = "drvpick";
        dir.write("list.txt", drvsel_test::driverList("2.00", {}));
        list = dir.file("list.txt");
    }
    // Replaces LIST with the path of the scratch list, so "f=LIST" becomes "f=" plus that path.
    // The words are taken by value, which leaves the case table untouched.
    int check(std::vector<std::string> words) {
        for (auto& w : words)
            if (auto pos = w.find("LIST"); pos != std::string::npos) w.replace(pos, 4, list);
        // The argument strings die when this function returns, so settings that the tests read
        // afterwards must be copies.
        Args a(std::move(words));
        return ChkArgument(a.argc(), a.argv.data());
    }
    ScratchDir dir;
    std::string list;
};

struct Case {
    std::vector<std::string> args;
    int code;
    // May be a fragment of the text. A failure produces both a detailed message and a "Ret." line
    // with the code, which is why some arguments appear twice in the table.
    const char* message;  // expected error text ("" for success)
};

TEST_F(ArgumentsTest, TableOfCases) {
    const std::string longPath = "/" + std::string(63, 'p');           // 64 characters
    // One character over the limit. It must give 102 and not the address error 104, so the length
    // is checked before the address is parsed.
    const std::string longValue(kArgValueMax + 1, 'v');
    // Length is checked before range: 999999999.0.0.1 has exactly 15 characters and fails on range
    // (107), while 99999999999.0.0.1 has 17 and fails on format (104). 4294967296 is 2^32, which
    // would become 0 if cut to 32 bits and then pass as eth0 or port 0. The highest device number
    // accepted is 2147483646, one below the largest 32-bit signed value. A wrong b= or d= value is
    // an error even after a valid one.
    const Case cases[] = {
        {{"f=LIST"}, 0, ""},
        {{"f=LIST", "a=10.0.0.5", "n=eth0"}, 0, ""},
        {{"f=LIST", "a=10.0.0.5"}, 112, "Error: Not specified NIC device."},
        {{"a=10.0.0.5", "n=eth0"}, 112, "Error: Not specified driver list file."},
        {{"n=eth0"}, 112, "Error: Not specified driver list file."},
        {{"f=LIST", "a=10.0.0.256", "n=eth0"}, 107, "Error: IP address value out of range. (10.0.0.256)"},
        {{"f=LIST", "a=10.0.0.5x", "n=eth0"}, 104, "Error: Illegal IP address format. (10.0.0.5x)"},
        {{"f=LIST", "a=-1.0.0.1", "n=eth0"}, 107, "Error: IP address value out of range. (-1.0.0.1)"},
        {{"f=LIST", "a=10.0.5", "n=eth0"}, 104, "Error: GetIPAddress Ret.(104)"},
        {{"f=LIST", "a=999999999.0.0.1"}, 107, "out of range"},
        {{"f=LIST", "a=99999999999.0.0.1"}, 104, "Error: Illegal IP address format."},  // longer than 15
        {{"f=LIST", "a=10.0.0.5", "n=eth4294967296"}, 108, "out of range"},  // no wrap to eth0
        {{"f=LIST", "p=4294967296"}, 109, "out of range"},
        {{"f=LIST", "a=010.000.000.0001", "n=eth0"}, 104, "Error: Illegal IP address format."},  // 16 characters
        {{"f=LIST", "a=10.0.0.5", "n=wlan0"}, 105, "Error: Illegal NIC device format. (wlan0)"},
        {{"f=LIST", "a=10.0.0.5", "n=eth0x"}, 105, "Error: GetNICDevice Ret.(105)"},
        {{"f=LIST", "a=10.0.0.5", "n=eth2147483647"}, 108, "Error: NIC device value out of range. (eth2147483647)"},
        {{"f=LIST", "a=10.0.0.5", "n=eth-1"}, 108, "Error: NIC device value out of range."},
        {{"f=LIST", "a=10.0.0.5", "n=eth2147483646"}, 0, ""},
        {{"f=LIST", "n=eth" + std::string(28, '0') + "1"}, 105, "Error: Illegal NIC device format."},  // 32 characters
        {{"f=LIST", "p=65536"}, 109, "Error: port number value out of range. (65536)"},
        {{"f=LIST", "p=-1"}, 109, "Error: GetPortNumber Ret.(109)"},
        {{"f=LIST", "p=80a"}, 106, "Error: Illegal port number format. (80a)"},
        {{"f=LIST", "p=" + std::string(31, '0') + "1"}, 106, "Error: Illegal port number format."},  // 32 characters
        {{"f=LIST", "p=65535"}, 0, ""},
        {{"f=LIST", "b=PXE"}, 110, "Error: Illegal boot mode. (PXE)"},
        {{"f=LIST", "b=pxe", "b=dvd"}, 110, "Error: GetBootMode Ret.(110)"},
        {{"f=LIST", "d=devid"}, 111, "Error: Illegal debug mode. (devid)"},
        {{"f=LIST", "d=ChkDrv", "d=Show"}, 111, "Error: GetDebugMode Ret.(111)"},
        {{"f=LIST", "a=1=2"}, 102, "Error: Illegal format argument. (a=1=2)"},
        {{"f=LIST", "a="}, 102, "Error: ParseArgument Ret.(102)"},
        {{"f=LIST", "abc"}, 102, "Error: Illegal format argument. (abc)"},
        {{"f=LIST", "ab=c"}, 102, "Error: Illegal format argument. (ab=c)"},
        {{"f=LIST", "x=1"}, 103, "Error: Unknown argument flag. (x)"},
        {{"f=/nonexistent/list.txt"}, 301, "Error: Cannot open driver list file. (/nonexistent/list.txt)"},
        {{"f=/nonexistent/list.txt"}, 301, "Error: GetDriverLst Ret.(301)"},
        {{"f=" + longPath}, 301, "Driver list file name is too long"},
        {{"f=LIST", "a=" + longValue}, 102, "Argument value is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "") +
                     (c.args.size() > 2 ? " " + c.args[2] : ""));
        // Values left by the previous case could otherwise hide a missing argument.
        ClearSettings();
        MessageCapture cap;
        ::testing::internal::CaptureStderr();
        int code = check(c.args);
        // Ends the capture before the checks, since googletest allows one stderr capture at a time
        // and the next case starts another.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);
        if (*c.message) {
            EXPECT_TRUE(cap.has(c.message)) << "messages: " << ::testing::PrintToString(cap.all());
            // Errors also reach standard error, framed by blank lines.
            EXPECT_NE(err.find("\nError: "), std::string::npos) << err;
        }
        if (c.code != 0) {
            EXPECT_EQ(err.find("Usage :"), std::string::npos) << "only the count error shows usage";
        }
    }
}

TEST_F(ArgumentsTest, SettingsAreFilled) {
    // An empty p= is accepted and leaves the port empty, whereas an empty a= is a format error
    // (102) in the table above.
    ASSERT_EQ(check({"f=LIST", "a=10.0.0.5", "n=eth01", "p=", "b=cd", "d=AllDrv"}), 0);
    EXPECT_EQ(gucDrvLstName, list);
    EXPECT_EQ(gucSvrIPAddr, "10.0.0.5");
    EXPECT_EQ(gucNICDevice, "eth01");  // kept as written
    EXPECT_EQ(gucPortNo, "");
    EXPECT_EQ(geBootMode, BOOT_MODE_CD);
    EXPECT_EQ(geDbgMode, DEBUG_MODE_ALLDRV);
    EXPECT_EQ(geNetworkEnv, 1);

    // Without this, the address of the first call could remain and the local mode check below
    // would prove nothing.
    ClearSettings();
    ASSERT_EQ(check({"f=LIST", "b=pxe", "b=cd", "p=8080", "d=DevID"}), 0);
    EXPECT_EQ(geBootMode, BOOT_MODE_CD) << "the later value wins";
    EXPECT_EQ(gucPortNo, "8080");
    EXPECT_EQ(geDbgMode, DEBUG_MODE_DEVID);
    EXPECT_EQ(geNetworkEnv, 0) << "local mode without a=";
}

TEST_F(ArgumentsTest, LongestValuesThatFitAreKept) {
    std::string path = dir.path() + "/";
    // Pads the path to exactly kDrvLstNameMax characters. The scratch path must be shorter than
    // that, or the unsigned subtraction wraps.
    path += std::string(kDrvLstNameMax - path.size(), 'l');
    // write() takes a name inside the scratch directory, so the directory and its slash are cut
    // off again.
    dir.write(path.substr(dir.path().size() + 1), drvsel_test::driverList("1.0", {}));
    ASSERT_EQ(path.size(), kDrvLstNameMax);
    // The address has the full 15 characters. The port is 30 zeros and a 1, so 31 characters with
    // the value 1, one short of the 32 that the table rejects.
    ASSERT_EQ(check({"f=" + path, "a=100.100.100.100", "n=eth2147483646", "p=" + std::string(30, '0') + "1"}), 0);
    EXPECT_EQ(gucDrvLstName, path);
    EXPECT_EQ(gucSvrIPAddr, "100.100.100.100");
    EXPECT_EQ(gucPortNo.size(), kPortNoMax);
}

TEST_F(ArgumentsTest, CountErrorsPrintUsage) {
    // There are six flags, and six arguments pass in SettingsAreFilled, so 0 and 7 lie just
    // outside the accepted count. The message gives the count without the program name, although
    // argc is one higher.
    for (int n : {0, 7}) {
        ClearSettings();
        // The usage text prints this name, so it has to be set again after clearing.
        gucProgName = "drvpick";
        std::vector<std::string> words(static_cast<std::size_t>(n), "f=LIST");
        MessageCapture cap;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(check(words), 101);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(cap.has("Error: Miss match argument count.(" + std::to_string(n) + ")"));
        EXPECT_NE(err.find("(drvpick Ver.3.0)\n\nUsage :drvpick f=<file name> a=<IP address> n=<NIC device>\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("                       (range: eth0 - eth2147483646)\n"), std::string::npos);
        EXPECT_NE(err.find("                         ChkDrv -> Show effective driver setting.\n"), std::string::npos);
    }
}

TEST(ProgramFrame, ProgNameAndExitStatus) {
    EXPECT_EQ(GetProgName("/sbin/drvpick"), "drvpick");
    EXPECT_EQ(GetProgName("drvpick"), "drvpick");
    // Names longer than the limit are cut, not rejected.
    EXPECT_EQ(GetProgName(("/x/" + std::string(100, 'n')).c_str()).size(), kProgNameMax);
    EXPECT_EQ(ExitStatus(0), 0);
    EXPECT_EQ(ExitStatus(112), 112);
    // A process exit status keeps 8 bits, so larger codes come out modulo 256: 301 - 256 = 45, and
    // 401 - 256 = 145.
    EXPECT_EQ(ExitStatus(301), 45);
    EXPECT_EQ(ExitStatus(307), 51);
    EXPECT_EQ(ExitStatus(401), 145);
}

}  // namespace
