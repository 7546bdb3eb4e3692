// The cleaner's text transforms and its configuration reader.
#include "cleaner/bondreset.h"
#include "cleaner/cleancfg.h"
#include "cleaner/hosts.h"
#include "cleaner/keyvalue.h"
#include "cleaner/nmreset.h"
#include "cleaner/rchook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The two lines of the hook, each with its newline. The hook is always planted as this pair with
// one more newline in front.
const std::string kCd = "cd /opt/qpxclient/morwick/bin\n";
const std::string kExe = "/opt/qpxclient/morwick/bin/Morwick\n";

struct RcCase {
    const char* name;
    std::string before;   // the rc file before any hook
    std::string hooked;   // after the hook was planted
};

// The hook goes before the first line that is exactly "exit 0", because nothing after it would
// run, or else to the end. An indented "exit 0" does not count. The extra newline in front makes
// removal exact: "touch /x" without a final newline becomes "touch /x\n" plus the hook, and taking
// out newline and hook together gives back the text without one.
TEST(RcHook, PlantsAndRemovesTheHookExactly) {
    const RcCase cases[] = {
        {"final newline", "#!/bin/sh\ntouch /x\n", "#!/bin/sh\ntouch /x\n\n" + kCd + kExe},
        {"no final newline", "#!/bin/sh\ntouch /x", "#!/bin/sh\ntouch /x\n" + kCd + kExe},
        {"exit 0 last", "#!/bin/sh\nexit 0\n", "#!/bin/sh\n\n" + kCd + kExe + "exit 0\n"},
        {"exit 0 without newline", "#!/bin/sh\nexit 0", "#!/bin/sh\n\n" + kCd + kExe + "exit 0"},
        {"indented exit 0", "#!/bin/sh\n  exit 0\n", "#!/bin/sh\n  exit 0\n\n" + kCd + kExe},
        {"two exit 0", "a\nexit 0\nb\nexit 0\n", "a\n\n" + kCd + kExe + "exit 0\nb\nexit 0\n"},
        {"empty", "", "\n" + kCd + kExe},
        {"exit 0 first", "exit 0\n", "\n" + kCd + kExe + "exit 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rcWithHook(c.before, kCd, kExe), c.hooked);
        EXPECT_EQ(rcWithoutHook(c.hooked, kCd, kExe), c.before);
        // A second run: the backup is the original again, the rc file the same.
        EXPECT_EQ(rcWithHook(rcWithoutHook(c.hooked, kCd, kExe), kCd, kExe), c.hooked);
        // A file that was never hooked must come through removal unchanged.
        EXPECT_EQ(rcWithoutHook(c.before, kCd, kExe), c.before);
    }
}

TEST(RcHook, HookLinesOfTheFileAreTheConfiguredOnes) {
    EXPECT_EQ(hookCd("/opt/qpxclient/morwick/bin"), kCd);
    EXPECT_EQ(hookExe("/opt/qpxclient/morwick/bin", "Morwick"), kExe);
    // Stacked hooks (never written by us) still leave no hook line behind.
    EXPECT_EQ(rcWithoutHook("x\n\n" + kCd + kExe + kCd + kExe, kCd, kExe), "x\n");
}

TEST(Hosts, OnlyLoopbackLinesLoseTheHostName) {
    std::string in =
        "127.0.0.1   master01 localhost\n"
        "#127.0.0.1 master01\n"
        "::1 localhost6 master01\n"
        "192.168.1.5 master01\n"
        "\t127.0.0.1\tmaster01\n"
        "127.0.0.10 other\n"
        "\n"
        "   \n";
    std::string out =
        std::string(kHostsLoopbackLine) + "#127.0.0.1 master01\n::1 localhost6 master01\n192.168.1.5 master01\n" +
        kHostsLoopbackLine + "127.0.0.10 other\n\n   \n";
    EXPECT_EQ(hostsWithoutHostname(in), out);
}

// The line is more than twice kHostsLineMax long. Handling it piece by piece would leave the tail
// of the h's behind as a line of its own.
TEST(Hosts, ALongLoopbackLineIsReplacedWhole) {
    std::string longLine = "127.0.0.1 " + std::string(kHostsLineMax * 2, 'h') + "\n";
    EXPECT_EQ(hostsWithoutHostname(longLine + "10.0.0.1 a\n"), std::string(kHostsLoopbackLine) + "10.0.0.1 a\n");
    // Other long lines come through unchanged.
    std::string other = "10.0.0.2 " + std::string(kHostsLineMax * 2, 'x') + "\n";
    EXPECT_EQ(hostsWithoutHostname(other), other);
}

// The caller closes the file, which also deletes it. The rewind is needed between writing and
// reading and puts the reader at the start.
std::FILE* cfg(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    return f;
}

// The reader returns nullptr on success and leaves the values in globals. The second argument
// replaces $QPXHOSTDIR, also in the middle of a message such as info32. Info and error texts are
// kept apart, so info33 does not disturb err33.
TEST(CleanConfig, ReadsItsKeysAndExpandsTheBaseDirectory) {
    std::FILE* f = cfg("logdir=$QPXHOSTDIR/morwick/log\nbindir=$QPXHOSTDIR/morwick/bin\n"
                       "agentdir=$QPXHOSTDIR/agent\ndlmod=Morwick\ninfo32=saved $QPXHOSTDIR\n"
                       "info33=x\nerr33=none reset\nsuse_if_dir=/etc/sysconfig/network\nLogLevel=3\n");
    EXPECT_EQ(readCleanProperties(f, "/opt/qpxclient"), nullptr);
    std::fclose(f);
    EXPECT_STREQ(gLogDir, "/opt/qpxclient/morwick/log");
    EXPECT_STREQ(gBinDir, "/opt/qpxclient/morwick/bin");
    EXPECT_STREQ(gAgentDir, "/opt/qpxclient/agent");
    EXPECT_STREQ(gExeFile, "Morwick");
    EXPECT_STREQ(infoText(32), "saved /opt/qpxclient");
    EXPECT_STREQ(errText(33), "none reset");
    EXPECT_STREQ(gSUSEIfDir, "/etc/sysconfig/network");
}

// Lengths are tested at the limit and one above it, and the general limit holds for unknown keys
// too. The variable $QPXHOSTDIR has 11 characters, so the two long replacement rows are exactly
// kCfgValueMax as read and pass the first check. Its replacement /opt/qpxclient has 14, which
// makes them 3 too long, and the error names the key. The last rows hold characters with a meaning
// to the shell.
TEST(CleanConfig, RefusesWhatCannotBeKept) {
    const std::string longValue(kCfgValueMax + 1, 'v');
    const std::string fullValue(kCfgValueMax, 'v');
    const std::string longExe(kExeNameMax + 1, 'm');
    const std::string fullExe(kExeNameMax, 'm');
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"unknownkey=" + longValue + "\n", "morwick.cfg data length error"},
        {"unknownkey=" + fullValue + "\n", nullptr},
        {"dlmod=" + longExe + "\n", "morwick.cfg dlmod length error"},
        {"dlmod=" + fullExe + "\n", nullptr},
        {"agentdir=" + std::string(kCfgValueMax - 11, 'a') + "$QPXHOSTDIR\n", "morwick.cfg agentdir replacestr length error"},
        {"info33=" + std::string(kCfgValueMax - 11, 'a') + "$QPXHOSTDIR\n", "morwick.cfg info33 replacestr length error"},
        {"bindir=/opt/bin;reboot\n", "morwick.cfg bindir value error"},
        {"dlmod=Morwick x\n", "morwick.cfg dlmod value error"},
        {"dlmod=$(id)\n", "morwick.cfg dlmod value error"},
    };
    for (const auto& c : cases) {
        // Only the first 40 characters go into the trace, to keep the long values out of failure
        // messages.
        SCOPED_TRACE(c.text.substr(0, 40));
        std::FILE* f = cfg(c.text);
        const char* error = readCleanProperties(f, "/opt/qpxclient");
        std::fclose(f);
        if (c.error)
            EXPECT_STREQ(error, c.error);
        else
            EXPECT_EQ(error, nullptr);
    }
}

// Cuts text into lines without their newlines, keeping blank lines as empty strings. The text must
// end with a newline, as all texts passed in here do.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

// The old address, method and uuid are dropped, and the interface name comes from the argument.
// The two missing values are treated differently: without an id an empty "id=" line remains,
// without a MAC the line is left out. The off flag is read without regard to case, blanks or
// quotes.
TEST(Keyfiles, NicKeyfileKeepsIdAndMacOnly) {
    OldConnection with = readNicConnection(
        split("[connection]\n id = office \nuuid=1234\ntype=ethernet\n[ethernet]\nmac-address=52:54:00:AA:00:01\n"
              "[ipv4]\nmethod=manual\naddress1=10.0.0.5/24,10.0.0.1\n"),
        kConnKeyfile);
    EXPECT_EQ(nicDhcpKeyfile(with, "eth0"),
              "[connection]\nid=office\ntype=ethernet\ninterface-name=eth0\n[ethernet]\n"
              "mac-address=52:54:00:AA:00:01\n[ipv4]\nmethod=auto\n[proxy]\n");
    OldConnection without = readNicConnection(split("[connection]\ntype=ethernet\n"), kConnKeyfile);
    EXPECT_EQ(nicDhcpKeyfile(without, "eth1"),
              "[connection]\nid=\ntype=ethernet\ninterface-name=eth1\n[ethernet]\n[ipv4]\nmethod=auto\n[proxy]\n");
    EXPECT_TRUE(readNicConnection(split("[connection]\n autoconnect = FALSE \n"), kConnKeyfile).off);
    EXPECT_TRUE(readNicConnection(split("DEVICE=eth0\nONBOOT = 'NO' \n"), kConnIfcfg).off);
}

// The lines of the bond section are kept in order, trimmed and without blank ones, and the section
// moves ahead of [ipv4]. Unlike the network card form, this one keeps the uuid, wherever it stood:
// in the second text it is found under [ipv4]. A missing id leaves no id line.
TEST(Keyfiles, BondKeyfileKeepsItsBondSection) {
    OldConnection last = readBondKeyfile(
        split("[connection]\nid=bond0\nuuid=u-1\ntype=bond\ninterface-name=bond0\n[ipv4]\nmethod=manual\n"
              "[bond]\n  miimon=100 \n\nmode=active-backup\n"));
    EXPECT_EQ(bondDhcpKeyfile(last, "bond0"),
              "[connection]\nid=bond0\nuuid=u-1\ntype=bond\ninterface-name=bond0\n[bond]\nmiimon=100\n"
              "mode=active-backup\n[ipv4]\nmethod=auto\n[proxy]\n");
    OldConnection noId = readBondKeyfile(split("[connection]\ntype=bond\n[bond]\nmode=1\n[ipv4]\nuuid=late\n"));
    EXPECT_EQ(bondDhcpKeyfile(noId, "bond1"),
              "[connection]\nuuid=late\ntype=bond\ninterface-name=bond1\n[bond]\nmode=1\n[ipv4]\nmethod=auto\n[proxy]\n");
}

// The options already carry their quotes, so the Red Hat form must add none, and a null pointer
// leaves its line out. The SUSE form instead falls back to 'miimon=100 mode=1' when no options are
// given, and appends the slave lines as they are.
TEST(BondForms, KeptValuesComeThroughAsTheyStood) {
    std::string opts = "\"mode=1 miimon=100\"";
    std::string uuid = "abc";
    EXPECT_EQ(redHatDhcpBondIfcfg("bond0", &opts, &uuid),
              "DEVICE=bond0\nBOOTPROTO=dhcp\nONBOOT=yes\nPEERDNS=no\nBONDING_OPTS=\"mode=1 miimon=100\"\nUUID=abc\n");
    EXPECT_EQ(redHatDhcpBondIfcfg("bond1", nullptr, nullptr), "DEVICE=bond1\nBOOTPROTO=dhcp\nONBOOT=yes\nPEERDNS=no\n");
    EXPECT_EQ(suseDhcpBondIfcfg("bond0", nullptr, "BONDING_SLAVE_0=eth0\n"),
              "DEVICE='bond0'\nBOOTPROTO='dhcp'\nSTARTMODE='auto'\nPEERDNS='no'\nUSERCONTROL='no'\n"
              "BONDING_MASTER='yes'\nBONDING_MODULE_OPTS='miimon=100 mode=1'\nBONDING_SLAVE_0=eth0\n");
}

// The raw split keeps quotes and trailing blanks, so "no" followed by a blank is not recognised as
// the quoted word. Both splits return false when no value is left, which for the trimmed one
// includes a value of blanks alone.
TEST(KeyValue, RawAndTrimmedSplits) {
    std::string k, v;
    EXPECT_TRUE(splitRaw("ONBOOT=\"no\" ", k, v));
    EXPECT_EQ(v, "\"no\" ");
    EXPECT_FALSE(isWordOrQuoted(v, "no"));
    EXPECT_FALSE(splitRaw("ONBOOT=", k, v));
    EXPECT_FALSE(splitRaw("comment", k, v));
    EXPECT_TRUE(isWordOrQuoted("'No'", "no"));
    EXPECT_FALSE(splitTrimmed("id=   ", k, v));
}

}  // namespace
