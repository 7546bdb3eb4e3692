/*
 * Checks the log writer through an in-memory stream: the timestamp format, the cut of overlong
 * lines and the fallback to standard output when no stream is given.
 */
#include "common/writelog.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace {
// The memory stream sets buf and len reliably only once it is flushed or closed, so fclose comes
// before the copy. The buffer then belongs to the caller and is freed here.
std::string logOf(void (*fn)(std::FILE*)) {
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    fn(f);
    std::fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}
}  // namespace

TEST(WriteLog, TimestampBlankMessage) {
    // The percent sign arrives as an argument, so it must be printed and not read as a format.
    std::string s = logOf([](std::FILE* f) { writeLog(f, "%s", "hello 100%s"); });
    EXPECT_TRUE(std::regex_match(s, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d hello 100%s\n)"))) << s;
}

TEST(WriteLog, LongMessageLosesItsEndButKeepsItsNewline) {
    // Static, because a lambda passed as a plain function pointer can't capture a local variable.
    static std::string msg;
    // The timestamp and its blank take 20 characters. With 1001 of the message and the newline
    // that makes 1022, the full line, so one a and TAIL are cut.
    msg = std::string(1002, 'a') + "TAIL";
    std::string s = logOf([](std::FILE* f) {
        writeLog(f, "%s", msg.c_str());
        writeLog(f, "%s", "next");
    });
    // the cut line still ends the line: the next message starts a line of its own
    std::size_t nl = s.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(nl + 1, kLogLineMax);
    EXPECT_EQ(s[nl - 1], 'a');
    EXPECT_EQ(s.find("TAIL"), std::string::npos);
    EXPECT_TRUE(std::regex_match(s.substr(nl + 1), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d next\n)")))
        << s.substr(nl + 1);
    // 1001 characters still fit with the newline
    msg = std::string(1001, 'b');
    s = logOf([](std::FILE* f) { writeLog(f, "%s", msg.c_str()); });
    EXPECT_EQ(s.size(), kLogLineMax);
    EXPECT_EQ(s.back(), '\n');
}

TEST(WriteLog, WithoutStreamPrintsBareMessage) {
    testing::internal::CaptureStdout();
    // Without a stream the line has no timestamp.
    writeLog(nullptr, "plain %d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain 7\n");
}
