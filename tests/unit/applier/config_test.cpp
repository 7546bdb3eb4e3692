#include "applier/config.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {
CfgError parse(const std::string& text, const char* base = "/opt/qpxclient") {
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    CfgError e = readProperties(f, base);
    std::fclose(f);
    return e;
}
}  // namespace

TEST(Config, DirectoriesAndTokenReplacement) {
    ASSERT_EQ(parse("logdir=$QPXHOSTDIR/morwick/log\netcdir=/etc/x\nbindir=$QPXHOSTDIR/b/$QPXHOSTDIR\n"
                    "if_dir=$QPXHOSTDIR/if\n"),
              CfgError::None);
    EXPECT_STREQ(gLogDir, "/opt/qpxclient/morwick/log");
    EXPECT_STREQ(gEtcDir, "/etc/x");
    EXPECT_STREQ(gBinDir, "/opt/qpxclient/b/$QPXHOSTDIR");
    EXPECT_STREQ(gIfDir, "$QPXHOSTDIR/if");  // other values are literal
}

TEST(Config, LineGrammar) {
    ASSERT_EQ(parse("logdir = /var/log\n"      // key "logdir " is unknown
                    "etcdir=\n"                 // empty value: skipped
                    "==bindir=/b=c\n"           // leading '=' skipped, value keeps later '='
                    "no equals sign\n"
                    "info13=Rep 100%s %n found\n"
                    "info13=second wins\n"
                    "err27= spaced \n"
                    "INFO14=case matters\n"
                    "info014=leading zero\n"
                    "err99=out of range\n"),
              CfgError::None);
    EXPECT_STREQ(gLogDir, "");
    EXPECT_STREQ(gEtcDir, "");
    EXPECT_STREQ(gBinDir, "/b=c");
    EXPECT_STREQ(infoText(13), "second wins");
    EXPECT_STREQ(errText(27), " spaced ");
    EXPECT_STREQ(infoText(14), "");
    EXPECT_STREQ(errText(99), "");
}

TEST(Config, ValueLengthLimit) {
    std::string v127(127, 'v'), v128(128, 'v');
    EXPECT_EQ(parse("info10=" + v127 + "\n"), CfgError::None);
    EXPECT_EQ(std::string(infoText(10)), v127);
    EXPECT_EQ(parse("whatever=" + v128 + "\n"), CfgError::DataLength);
    // A 300-character line is read in pieces of 255: the first piece's value is too long.
    EXPECT_EQ(parse("x=" + std::string(298, 'a') + "\n"), CfgError::DataLength);
}

TEST(Config, PiecesOfALongLineAreLinesOfTheirOwn) {
    // 255 characters of padding without '=', then "logdir=/p" as the next piece.
    EXPECT_EQ(parse(std::string(255, '#') + "logdir=/p\n"), CfgError::None);
    EXPECT_STREQ(gLogDir, "/p");
}

TEST(Config, ExpansionTooLong) {
    // 11-character token + 106 = 117 characters; 20 for the token gives 126 (fits),
    // 22 gives 128 (does not).
    std::string dir = "$QPXHOSTDIR/" + std::string(105, 'd');
    std::string fits(20, 'b'), base(22, 'b');
    EXPECT_EQ(parse("logdir=" + dir + "\n", fits.c_str()), CfgError::None);
    EXPECT_EQ(std::string(gLogDir).size(), 126u);
    EXPECT_EQ(parse("logdir=" + dir + "\n", base.c_str()), CfgError::LogdirLength);
    EXPECT_EQ(parse("etcdir=" + dir + "\n", base.c_str()), CfgError::EtcdirLength);
    EXPECT_EQ(parse("bindir=" + dir + "\n", base.c_str()), CfgError::BindirLength);
    EXPECT_STREQ(cfgErrorText(CfgError::BindirLength), "morwick.cfg bindir length error");
}
