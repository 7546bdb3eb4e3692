/*
 * Checks the log writer and the key lookup it shares with the config reader. A log test writes a
 * config text, opens the log with it, sends lines through LogWrite and reads the file back. Level
 * and size limit live in the globals gLevelNo and gSizeNo, so the fixture restores them and closes
 * the log after each test. The lookup tests work on a plain FILE* and make several calls on the
 * same handle.
 */
#include "lanthorn_log.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using namespace lanthorn;
using testutil::ScratchDir;

namespace {

struct LogFixture : ::testing::Test {
    // Must stay ahead of log and cfg: members are initialised in declaration order, and both paths
    // are built from it.
    ScratchDir dir;
    std::string log = dir.file("Lanthorn.log");
    std::string cfg = dir.file("server.inf");
    // Runs before the members are destroyed, so the log is closed while its directory still
    // exists, and the next test starts with default settings and no open log.
    void TearDown() override {
        closeALLLog();
        gLevelNo = kDefaultLogLevel;
        gSizeNo = kDefaultLogSize;
    }
    void open(const std::string& cfgText) {
        testutil::writeText(cfg, cfgText);
        // Defaults are restored before opening, so a key absent from cfgText yields the default
        // and not the value of an earlier open.
        gLevelNo = kDefaultLogLevel;
        gSizeNo = kDefaultLogSize;
        openALLLog(log, cfg);
    }
};

// getline removes the newline and also returns a last line without one, so a test that cares about
// the final newline has to look at the raw text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

}  // namespace

TEST_F(LogFixture, LevelAndSizeSettings) {
    struct C {
        std::string cfg;
        unsigned short level;
        unsigned long size;
    };
    // An unusable level falls back to 3. LogSize is given in units of 1024 bytes: 100 becomes
    // 102400. 20480 is accepted while 30000, 0 and negative numbers give the default.
    const std::vector<C> cases = {
        {"LogLevel=0\n", 3, kDefaultLogSize},
        {"LogLevel=9\n", 3, kDefaultLogSize},
        {"LogLevel=-1\n", 3, kDefaultLogSize},
        {"other=1\n", 3, kDefaultLogSize},
        {"LogLevel=5\nLogSize=100\n", 5, 102400},
        {"LogLevel=1\nLogSize=30000\n", 1, kDefaultLogSize},
        {"LogSize=0\n", 3, kDefaultLogSize},
        {"LogSize=-5\n", 3, kDefaultLogSize},
        {"LogSize=20480\n", 3, 20480UL * 1024},
        {"LogSize=\nLogLevel=\n", 3, kDefaultLogSize},
    };
    for (const auto& c : cases) {
        open(c.cfg);
        EXPECT_EQ(c.level, gLevelNo) << c.cfg;
        EXPECT_EQ(c.size, gSizeNo) << c.cfg;
        // TearDown runs once per test, not once per row, so each row closes its own log before the
        // next open.
        closeALLLog();
    }
}

TEST_F(LogFixture, LineFormatAndThreshold) {
    open("LogLevel=3\n");
    LogWrite(LOG_LVL_ERROR, "e %d\n", 1);
    LogWrite(LOG_LVL_WARNING, "w\n");
    LogWrite(LOG_LVL_INFO, "i\n");
    LogWrite(LOG_LVL_TRACE, "t\n");
    LogWrite(LOG_LVL_DEBUG, "d\n");
    auto l = lines(testutil::readText(log));
    ASSERT_EQ(4u, l.size());  // the open line, then ERROR, WARNING, INFO
    // The head is date, time, level and process id; TRACE and DEBUG are absent from the pattern
    // because level 3 drops them.
    std::regex head(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[(ERROR|WARNING|INFO)\] pid:\d+ .*$)");
    for (const auto& s : l) EXPECT_TRUE(std::regex_match(s, head)) << s;
    EXPECT_NE(std::string::npos, l[0].find("open log file, LogLevel= 3, LogSize=2097152"));
    EXPECT_NE(std::string::npos, l[1].find("[ERROR] pid:" + std::to_string(::getpid()) + " e 1"));
    EXPECT_NE(std::string::npos, l[3].find("[INFO]"));
}

TEST_F(LogFixture, LongLineIsCut) {
    open("");
    std::string big(3000, 'x');
    LogWrite(LOG_LVL_ERROR, "%s\n", big.c_str());
    auto text = testutil::readText(log);
    auto l = lines(text);
    ASSERT_EQ(2u, l.size());
    // The limit covers the whole line, including date, level and process id, not just the 3000
    // characters of the message.
    EXPECT_EQ(kLogLineMax, l[1].size());
    EXPECT_NE('\n', text.back());  // the cut line lost its newline too
}

TEST_F(LogFixture, RotationToBak) {
    open("LogSize=1\n");
    // Fills the log past its limit directly, without LogWrite. The size is therefore checked
    // before a line is written: the 1030 bytes move to .bak, replacing the older backup, and
    // "fresh" is the sole line of the new file.
    testutil::writeText(log, std::string(1030, 'o'));  // beyond 1024 bytes
    testutil::writeText(log + ".bak", "older backup\n");
    LogWrite(LOG_LVL_ERROR, "fresh\n");
    EXPECT_EQ(std::string(1030, 'o'), testutil::readText(log + ".bak"));
    auto l = lines(testutil::readText(log));
    ASSERT_EQ(1u, l.size());
    EXPECT_NE(std::string::npos, l[0].find("fresh"));
}

// Unlinking an open file removes only its name. A writer that merely kept its old descriptor would
// go on filling a file no path leads to.
TEST_F(LogFixture, RemovedLogIsCreatedAgain) {
    open("");
    ::unlink(log.c_str());
    LogWrite(LOG_LVL_ERROR, "after removal\n");
    EXPECT_NE(std::string::npos, testutil::readText(log).find("after removal"));
}

TEST_F(LogFixture, LogPathIsCutAt255Characters) {
    testutil::writeText(cfg, "");
    std::string longPath = dir.path() + "/" + std::string(300, 'L');
    openALLLog(longPath, cfg);
    LogWrite(LOG_LVL_ERROR, "cut path\n");
    // The cut counts the directory part too, so the file stays in the scratch directory under a
    // shortened name.
    std::string kept = longPath.substr(0, kLogPathMax);
    EXPECT_NE(std::string::npos, testutil::readText(kept).find("cut path"));
}

// No open() here: the test depends on the TearDown of earlier tests having closed their log.
TEST_F(LogFixture, NothingWrittenWithoutOpenLog) {
    LogWrite(LOG_LVL_ERROR, "nowhere\n");
    EXPECT_FALSE(testutil::exists(log));
}

// Lines from several threads with rotations in between: every line in the
// current file and its backup is whole.
TEST_F(LogFixture, ConcurrentLinesNeverInterleave) {
    // The limit is 4096 bytes, while the threads send 400 * (60 + 67 + 74 + 81) = 112800 payload
    // letters. Only the current file and one backup remain, so the check is about whole lines and
    // not about their number.
    open("LogSize=4\nLogLevel=5\n");
    const int kThreads = 4, kLines = 400;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([t] {
            // Letter and length both depend on the thread: thread 2 writes 74 times 'c'. A line
            // mixed from two threads, or one that lost a part, cannot match its own number.
            std::string payload(60 + t * 7, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) LogWrite(LOG_LVL_DEBUG, "T%d %s end\n", t, payload.c_str());
        });
    }
    for (auto& th : ts) th.join();
    std::regex whole(R"(^\S+ \S+ \[(INFO|DEBUG)\] pid:\d+ (open log file.*|T(\d) ([a-z]+) end)$)");
    for (const std::string& f : {log, log + ".bak"}) {
        for (const auto& s : lines(testutil::readText(f))) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(s, m, whole)) << s;
            // Group 3 is empty for the "open log file" line, which has no payload to compare.
            if (m[3].matched) {
                int t = std::stoi(m[3]);
                EXPECT_EQ(std::string(60 + t * 7, static_cast<char>('a' + t)), m[4].str());
            }
        }
    }
}

TEST(CfgKey, Lookup) {
    ScratchDir dir;
    std::string p = dir.file("c.cfg");
    // The IPX line stands before the real key and wins. Its X takes the place of the '=' that is
    // normally skipped, which leaves "=7". The last line ends right after the key, without '=' or
    // newline.
    testutil::writeText(p, "x=1\nRetryTimeoutForBootIPX=7\nRetryTimeoutForBootIP=60\nLogLevel");
    std::FILE* f = std::fopen(p.c_str(), "r");
    ASSERT_NE(nullptr, f);
    std::string v;
    // A line that merely starts with the key matches (the first one wins).
    EXPECT_EQ(1, GetKeyFromFileForUtil(f, "RetryTimeoutForBootIP", v));
    EXPECT_EQ("=7\n", v);  // key and one more character skipped
    // A line holding only the key yields an empty value.
    EXPECT_EQ(1, GetKeyFromFileForUtil(f, "LogLevel", v));
    EXPECT_EQ("", v);
    EXPECT_EQ(0, GetKeyFromFileForUtil(f, "LogSize", v));
    std::fclose(f);
}

// A line longer than one read holds a key only at its start.
TEST(CfgKey, KeyInsideLongLineIsNoKey) {
    ScratchDir dir;
    std::string p = dir.file("c.cfg");
    // Puts LogLevel exactly kCfgKeyLineMax characters into the line, where a second read of that
    // size would start.
    testutil::writeText(p, "#" + std::string(kCfgKeyLineMax - 1, 'c') + "LogLevel=5\nLogSize=7\n");
    std::FILE* f = std::fopen(p.c_str(), "r");
    ASSERT_NE(nullptr, f);
    std::string v;
    EXPECT_EQ(0, GetKeyFromFileForUtil(f, "LogLevel", v));
    // The failed lookup before this one had to go through the whole file, so finding LogSize on
    // the same handle requires each search to begin at the top again.
    EXPECT_EQ(1, GetKeyFromFileForUtil(f, "LogSize", v));
    EXPECT_EQ("7\n", v);
    std::fclose(f);
}

// A NUL byte inside a line neither ends the line nor hides the next one.
TEST(CfgKey, NulByteInsideALine) {
    ScratchDir dir;
    std::string p = dir.file("c.cfg");
    // The explicit length of 30 keeps the NUL bytes, at which a plain C string would end: 9 + 11 +
    // 10 characters for the three lines.
    testutil::writeText(p, std::string("Zero=a\0b\nLogLevel=5\nLogSize=1\0", 30) + "2\n");
    std::FILE* f = std::fopen(p.c_str(), "r");
    ASSERT_NE(nullptr, f);
    std::string v;
    EXPECT_EQ(1, GetKeyFromFileForUtil(f, "LogLevel", v));
    EXPECT_EQ("5\n", v);
    EXPECT_EQ(1, GetKeyFromFileForUtil(f, "LogSize", v));
    // The literal is split because "\02" would be read as a single octal escape. cfgNumber then
    // gives 1, not 12.
    EXPECT_EQ(std::string("1\0" "2\n", 4), v);
    EXPECT_EQ(1, cfgNumber(v));  // a number ends at the NUL byte
    std::fclose(f);
}
