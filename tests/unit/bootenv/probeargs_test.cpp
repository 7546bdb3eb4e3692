/*
 * Checks the command line of the probe: which argument lists are accepted, what they are turned
 * into, and the exact text given for refused ones. The order is fixed: server, network device, an
 * optional timer, then -p and -u, each with a value. A refusal consists of a specific line, which
 * may be empty, followed by the usage text.
 */
#include "bootenv/probeargs.h"

#include <gtest/gtest.h>

using bootenv::kUsage;
using bootenv::parseProbeArgs;

namespace {

// Expected result of an accepted list. For the timer only its presence is compared, and port is 0
// when none was given.
struct Good {
    std::vector<std::string> args;
    bool hasTimer;
    bool hasPort;
    int port;
    bool upload;
};

struct Bad {
    std::vector<std::string> args;
    std::string message;  // before the usage text
};

}  // namespace

TEST(ProbeArgs, AcceptedForms) {
    // The third argument is a timer unless it is an option. Only "N" and "n" turn the upload off,
    // so "no" leaves it on, and "00080" is read as decimal 80 despite its leading zeros.
    const Good cases[] = {
        {{"10.0.0.1", "eth0"}, false, false, 0, true},
        {{"10.0.0.1", "eth0", "30"}, true, false, 0, true},
        {{"10.0.0.1", "eth0", "-p", "56001"}, false, true, 56001, true},
        {{"10.0.0.1", "eth0", "-u", "N"}, false, false, 0, false},
        {{"10.0.0.1", "eth0", "-u", "n"}, false, false, 0, false},
        {{"10.0.0.1", "eth0", "-u", "no"}, false, false, 0, true},
        {{"10.0.0.1", "eth0", "-u", "y"}, false, false, 0, true},
        {{"10.0.0.1", "eth0", "5", "-p", "1"}, true, true, 1, true},
        {{"10.0.0.1", "eth0", "5", "-u", "N"}, true, false, 0, false},
        {{"10.0.0.1", "eth0", "-p", "65535", "-u", "N"}, false, true, 65535, false},
        {{"10.0.0.1", "eth0", "7", "-p", "80", "-u", "Y"}, true, true, 80, true},
        {{"10.0.0.1", "eth0", "-p", "00080"}, false, true, 80, true},
    };
    for (const auto& c : cases) {
        auto r = parseProbeArgs(c.args);
        // The first two arguments are the same in every row, so the third one tells the rows apart
        // in a failure message.
        std::string label = c.args.size() > 2 ? c.args[2] + " ..." : "two args";
        ASSERT_TRUE(r.ok) << label << ": " << r.message;
        EXPECT_EQ(r.args.server, "10.0.0.1");
        EXPECT_EQ(r.args.nic, "eth0");
        EXPECT_EQ(r.args.hasTimer, c.hasTimer) << label;
        EXPECT_EQ(r.args.hasPort, c.hasPort) << label;
        EXPECT_EQ(r.args.port, c.port) << label;
        EXPECT_EQ(r.args.upload, c.upload) << label;
    }
}

TEST(ProbeArgs, RefusedForms) {
    // A wrong number of arguments gives the usage text alone. Seven is the most, with timer and
    // both options, so the row with eight is refused. The server address in the last row has 20
    // characters, one over the limit.
    const Bad cases[] = {
        {{}, ""},
        {{"10.0.0.1"}, ""},
        {{"a", "b", "1", "-p", "2", "-u", "N", "x"}, ""},
        {{"10.0.0.1", "eth0", "-p", "0"}, "diskprobe: argument PortNo(0) error! \n"},
        {{"10.0.0.1", "eth0", "-p", "70000"}, "diskprobe: argument PortNo(70000) error! \n"},
        {{"10.0.0.1", "eth0", "-p", "12x"}, "diskprobe: argument PortNo(12x) error! \n"},
        {{"10.0.0.1", "eth0", "-p", "-80"}, "diskprobe: argument PortNo(-80) error! \n"},
        {{"10.0.0.1", "eth0", "-p", "+80"}, "diskprobe: argument PortNo(+80) error! \n"},
        {{"10.0.0.1", "eth0", "-p", " 80"}, "diskprobe: argument PortNo( 80) error! \n"},
        {{"10.0.0.1", "eth0", "-p", ""}, "diskprobe: argument PortNo() error! \n"},
        {{"10.0.0.1", "eth0", "-p", "99999999999999999999999"},
         "diskprobe: argument PortNo(99999999999999999999999) error! \n"},
        {{"10.0.0.1", "eth0", "-x", "1"}, "diskprobe: argument option(-x) error! \n"},
        {{"10.0.0.1", "eth0", "5", "-x", "1"}, "diskprobe: argument option(-x) error! \n"},
        {{"10.0.0.1", "eth0", "-u", "N", "-p", "80"}, "diskprobe: argument option(-u) error! \n"},
        {{"10.0.0.1", "eth0", "-p", "80", "-x", "N"}, "diskprobe: argument option(-x) error! \n"},
        {{"10.0.0.1", "eth0", "5", "-p", "80", "-p", "N"}, "diskprobe: argument option(-p) error! \n"},
        // options are judged before the port value
        {{"10.0.0.1", "eth0", "-p", "0", "-x", "N"}, "diskprobe: argument option(-x) error! \n"},
        {{"10.0.0.1234567890123", "eth0"},
         "diskprobe: argument ServerAddress(10.0.0.1234567890123) error! \n"},
    };
    for (const auto& c : cases) {
        auto r = parseProbeArgs(c.args);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.message, c.message + bootenv::usageText());
    }
}

// The two limits act differently: a server name over 19 characters is refused, while a network
// device name is silently cut to 15.
TEST(ProbeArgs, LimitsOfServerAndNicNames) {
    auto r = parseProbeArgs({std::string(19, '1'), "averyveryverylongnic0"});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.args.server.size(), bootenv::kMaxServerLen);
    EXPECT_EQ(r.args.nic, "averyveryverylo");  // cut to 15
    EXPECT_EQ(r.args.nic.size(), bootenv::kMaxNicLen);
    EXPECT_FALSE(parseProbeArgs({std::string(20, '1'), "eth0"}).ok);
}

// Compares every character, including the spelling SEVER_ADDRESS, so any change to the usage line
// has to be made here too.
TEST(ProbeArgs, UsageTextIsExact) {
    EXPECT_STREQ(kUsage,
                 "usage : ./probe [SEVER_ADDRESS] [NETWORK_DEVNAME] [TIMER] [-p PORT] [-u UPLOADFLG]\n");
    EXPECT_EQ(bootenv::usageText(), std::string(kUsage) + "diskprobe, QPX agent tools " QPX_VERSION "\n");
}
