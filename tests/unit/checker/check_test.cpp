#include "applier/passwd.h"
#include "applier/repparse.h"
#include "applier/settings.h"
#include "checker/check.h"
#include "checker/options.h"
#include "common/distprofile.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A rep file in a temporary folder, removed at the end of the test.
class RepFile {
public:
    explicit RepFile(const std::string& text) {
        char dir[] = "/tmp/checktestXXXXXX";
        dir_ = ::mkdtemp(dir);
        path_ = dir_ + "/525400123456.rep";
        // The "e" in the mode closes the file in any program started by exec.
        std::FILE* f = std::fopen(path_.c_str(), "we");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ~RepFile() {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

struct Checked {
    int status;
    CheckResult result;
};

// The extra arguments follow the file path, as on a command line. Failures are noted with EXPECT
// because ASSERT can only be used in functions that return void. The file is already removed when
// the caller looks at the result.
Checked check(const std::string& text, std::vector<std::string> extra = {}) {
    RepFile f(text);
    std::vector<std::string> args {f.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    CheckOptions o;
    std::string error;
    EXPECT_TRUE(parseCheckOptions(args, o, error)) << error;
    Checked c {};
    EXPECT_TRUE(checkRepFile(o, c.result, error)) << error;
    c.status = c.result.status;
    return c;
}

}  // namespace

// The refused rows cover a missing value, a name given twice, an empty name and an empty bond
// member. The long interface name has 21 characters, while Linux allows 15.
TEST(CheckOptions, Table) {
    struct {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{"a.rep"}, true},
        {{"a.rep", "--os", "rhel7", "--json"}, true},
        {{"a.rep", "--os", "rhel5"}, false},
        {{"a.rep", "--os"}, false},
        {{}, false},
        {{"a.rep", "b.rep"}, false},
        {{"a.rep", "--nic", "eth0=52:54:00:12:34:56"}, false},   // --nic without --os
        {{"a.rep", "--os", "rhel9", "--nic", "ens3=52:54:00:12:34:56"}, true},
        {{"a.rep", "--os", "rhel9", "--nic", "ens3=525400123456"}, true},
        {{"a.rep", "--os", "rhel9", "--nic", "ens3=52:54:00:12:34"}, false},
        {{"a.rep", "--os", "rhel9", "--nic", "ens3=52:54:00:12:34:5g"}, false},
        {{"a.rep", "--os", "rhel9", "--nic", "=525400123456"}, false},
        {{"a.rep", "--os", "rhel9", "--nic", "averyveryverylongname=525400123456"}, false},
        {{"a.rep", "--os", "rhel9", "--nic", "e0=525400123456", "--nic", "e0=525400123457"}, false},
        {{"a.rep", "--os", "rhel7", "--bond", "bond0=eth0,eth1"}, true},
        {{"a.rep", "--os", "rhel7", "--bond", "bond0=eth0,,eth1"}, false},
        {{"a.rep", "--os", "rhel7", "--bond", "bond0="}, false},
        {{"a.rep", "--frobnicate"}, false},
    };
    for (auto& c : cases) {
        CheckOptions o;
        std::string error;
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        // The error text is streamed after the call, so a row refused by mistake shows its reason.
        EXPECT_EQ(parseCheckOptions(c.args, o, error), c.ok) << shown << error;
    }
}

TEST(CheckText, EscapesAndMacs) {
    EXPECT_EQ(printable("a\"b\\c\td\x7f\xc3"), "a\\\"b\\\\c\\x09d\\x7f\\xc3");
    EXPECT_EQ(jsonString("a\"b\\c\n\x01\xc3\xa9"), "\"a\\\"b\\\\c\\u000a\\u0001\\u00c3\\u00a9\"");
    struct {
        const char* text;
        bool ok;
    } macs[] = {{"52:54:00:12:34:56", true}, {"52-54-00-12-34-56", true}, {"525400ABCDEF", true},
                {"5254001234", false},       {"52:54:00:12:34:5", false},  {"52:54:00:12:34:567", false},
                {"52:54:00:12:34:5g", false}, {"5254:0012:3456", false},   {"", false}};
    for (auto& m : macs) {
        unsigned char mac[kHwAddrLen] {};
        EXPECT_EQ(parseMac(m.text, mac), m.ok) << m.text;
    }
    unsigned char mac[kHwAddrLen] {};
    ASSERT_TRUE(parseMac("525400ABCDEF", mac));
    EXPECT_EQ(mac[5], 0xEF);
}

// In-process: the verdicts and the exit status of a few files; the encoded
// password is wiped once the check is done.
TEST(CheckFile, VerdictsAndStatus) {
    // Expected outcome for one file text: a verdict for each line, in order, and the overall
    // status. An empty line leaves the status at 0, while one ignored, overridden or refused line
    // makes it 1. With dns1 given twice, the later line is applied and the earlier one is marked
    // overridden.
    struct Case {
        std::string rep;
        std::vector<std::string> args;
        std::vector<Verdict> verdicts;
        int status;
    } cases[] = {
        {"dhcp[0]=1\nipaddr[0]=10.0.0.5\n", {}, {Verdict::Applied, Verdict::Applied}, 0},
        {"dhcp[0]=1\nipaddr[0]=10.0.0.5\n\n", {}, {Verdict::Applied, Verdict::Applied, Verdict::Empty}, 0},
        {"ipaddr[0]=10.0.0.5\n", {}, {Verdict::Ignored}, 1},
        {"dns1=a\ndns1=b\n", {}, {Verdict::Overridden, Verdict::Applied}, 1},
        {"dns1=10.0.0.1\ndns_ipv6[0]=2001:db8::1\n", {"--os", "sles12"}, {Verdict::Applied, Verdict::Ignored}, 1},
        {"rootpw=QpXr00tWDA\n", {}, {Verdict::Applied}, 0},
        {"rootpw=QpXr00tXDA\n", {}, {Verdict::Refused}, 1},
    };
    for (const Case& c : cases) {
        Checked r = check(c.rep, c.args);
        // Has to stop the test on a mismatch, since the loop below uses one index for both
        // vectors.
        ASSERT_EQ(r.result.lines.size(), c.verdicts.size()) << c.rep;
        for (std::size_t i = 0; i < c.verdicts.size(); ++i)
            EXPECT_EQ(r.result.lines[i].verdict, c.verdicts[i]) << c.rep << " line " << i + 1;
        EXPECT_EQ(r.status, c.status) << c.rep;
        EXPECT_EQ(gPasswd[0], '\0');
    }
}

// A file that cannot be read and a wrong command line share one status, so only the error text
// tells them apart.
TEST(CheckFile, RunCheckStatuses) {
    std::string out, err;
    EXPECT_EQ(runCheck({"/nonexistent/a.rep"}, out, err), kCheckUnreadable);
    EXPECT_NE(err.find("cannot read"), std::string::npos);
    EXPECT_EQ(runCheck({}, out, err), kCheckUnreadable);
    EXPECT_NE(err.find("usage: MorwickCheck"), std::string::npos);
    RepFile f("dhcp[0]=0\n");
    // Cleared so that the first character looked at belongs to the JSON run.
    out.clear();
    EXPECT_EQ(runCheck({f.path(), "--json"}, out, err), kCheckAllApplied);
    EXPECT_EQ(out.front(), '{');
}

// --encode-password: the line it prints, parsed and decoded by Morwick's own
// parser and decoder, gives the password back, byte for byte.
TEST(EncodePassword, RoundTripThroughMorwicksDecoder) {
    std::string printable;
    for (int c = 0x20; c <= 0x7e; ++c) printable += static_cast<char>(c);
    std::string high;
    for (int c = 0x80; c <= 0xff; ++c) high += static_cast<char>(c);
    const std::string passwords[] = {
        "",                                   // empty
        std::string(kPasswdPlainMax, 'z'),    // the longest a rep line holds
        printable,                            // every printable byte, nibbles 0x0 to 0xF
        "p\xc3\xa4sswort-\xe2\x82\xac",       // non-ASCII (UTF-8)
        high,                                 // every byte above 0x7f
        "a=b[0]=c",                           // the parser's own separators
    };
    for (const std::string& pw : passwords) {
        std::string out, err;
        ASSERT_EQ(encodePassword(pw + "\n", out, err), kCheckAllApplied) << err;
        EXPECT_TRUE(err.empty());
        ASSERT_EQ(out.back(), '\n');
        const std::string line = out.substr(0, out.size() - 1);
        EXPECT_LE(line.size(), kRepLineMax);
        EXPECT_EQ(line.find_first_not_of("rootpw=" + std::string(MagicBox) + "@ABCDEFGHIJKLMNO"), std::string::npos);
        clearSettings();
        std::string extra;
        ASSERT_EQ(parseRepLine(line, extra), RepLine::Stored) << line;
        char plain[kPlainSize] = {};
        ASSERT_EQ(decryptPasswd(plain), 0);
        EXPECT_EQ(std::string(plain), pw);
    }
}

TEST(EncodePassword, RefusesWhatMorwickCannotSet) {
    struct Case {
        std::string input;
        const char* says;
        const char* part;   // of the password, never in the message
    } cases[] = {
        {std::string(kPasswdPlainMax + 1, 'z'), "longer than", "zzzz"},
        {"two\nlines\n", "line break", "lines"},
        {"car\rriage", "line break", "riage"},
        {std::string("nul\0qzq", 7), "NUL", "qzq"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(encodePassword(c.input, out, err), kCheckUnreadable) << c.says;
        EXPECT_TRUE(out.empty());
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find("car"), std::string::npos) << "the password is never shown";
        EXPECT_EQ(err.find(c.part), std::string::npos) << "the password is never shown: " << err;
    }
    // One line end (also CR LF) is the end of the input, not of the password.
    std::string a, b, err;
    encodePassword("pw\r\n", a, err);
    encodePassword("pw", b, err);
    EXPECT_EQ(a, b);
}

// The usage names every distribution --os takes, in the profiles' order.
TEST(CheckUsage, NamesEveryDistribution) {
    std::string names;
    for (const DistProfile& p : distProfiles()) names += (names.empty() ? "" : "|") + std::string(p.name);
    EXPECT_NE(std::string(kCheckUsage).find("[--os " + names + "]"), std::string::npos) << names;
}
