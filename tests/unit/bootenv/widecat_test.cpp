/*
 * Tests a filter that drops a fixed head from a file's data and copies the rest up to a double
 * zero, leaving out bytes above 127. The table feeds wideCatOutput strings directly; the other
 * tests run wideCatMain in a forked child and collect its output through a pipe, which also shows
 * the exit status and the limit on how much is read.
 */
#include "bootenv/widecat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using bootenv::wideCatOutput;

namespace {

// The length is given because the bytes contain zeros, at which a plain literal would end.
std::string head() { return std::string("\x01\x00\x00\x00\x2a\x00", 6); }

struct Case {
    const char* name;
    std::string data;
    std::string expected;
};

}  // namespace

// The first zero of a pair is still written and the second ends the output: "P\0X\0E\0\0\0rest"
// gives the six bytes up to the zero after E. Neighbours are judged in the input, so in
// "a\0\xE9\0b" the skipped byte keeps the zeros apart and both are written.
TEST(WideCat, OutputTable) {
    const Case cases[] = {
        {"empty file", "", ""},
        {"head only", head(), ""},
        {"shorter than the head", std::string("\x01\x00\x41", 3), ""},
        {"UCS-2 text stops at the double zero", head() + std::string("P\0X\0E\0\0\0rest", 12),
         std::string("P\0X\0E\0", 6)},
        {"single zero right after the head", head() + std::string("\0\0A\0", 4), std::string("\0", 1)},
        {"zero as the last byte ends the output", head() + std::string("A\0B\0", 4),
         std::string("A\0B\0", 4)},
        {"0xE9 writes nothing, output goes on", head() + std::string("\xE9\0A\0\0\0", 6),
         std::string("\0A\0", 3)},
        {"bytes 128..255 all skipped", head() + std::string("\x80\xff" "A", 3), "A"},
        {"no double zero: everything up to the end", head() + "abc\x01\x7f", "abc\x01\x7f"},
        {"zero then high byte then zero is no double zero", head() + std::string("a\0\xE9\0b", 5),
         std::string("a\0\0b", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(wideCatOutput(c.data), c.expected) << c.name;
}

namespace {

// Runs wideCatMain in a child with standard output on a pipe.
std::string runWideCat(const char* file, int* status) {
    int p[2];
    if (pipe(p) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        char prog[] = "WideCat";
        char* argv[] = {prog, const_cast<char*>(file), nullptr};
        // Ends the child at once, without running the exit handlers it inherited from the test
        // program.
        _exit(bootenv::wideCatMain(file ? 2 : 1, argv));
    }
    // While the parent held a write end open, read would never report the end of the output.
    // Reading comes before waitpid so that a child with a full pipe can go on.
    close(p[1]);
    std::string out;
    char buf[512];
    ssize_t r;
    while ((r = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(r));
    close(p[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return out;
}

}  // namespace

TEST(WideCat, ReadsAtMostOneBlockFromTheFile) {
    char path[] = "/tmp/widecat_testXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // 2000 bytes without a double zero: only the first 1007 are read.
    std::string data = head() + std::string(1994, 'x');
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    int status = -1;
    std::string out = runWideCat(path, &status);
    unlink(path);
    EXPECT_EQ(status, 0);
    // The head takes 6 of the 1007 bytes read, which leaves 1001.
    EXPECT_EQ(out.size(), bootenv::kWideCatReadSize - bootenv::kWideCatHeadSize);
    EXPECT_EQ(out, std::string(1001, 'x'));
}

// Every failure to read looks like an empty file to the caller: no output and status 0.
TEST(WideCat, MissingFileOrArgumentGivesNothingAndZero) {
    int status = -1;
    EXPECT_EQ(runWideCat("/nonexistent/widecat/file", &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(runWideCat(nullptr, &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(runWideCat("/tmp", &status), "");  // a directory cannot be read
    EXPECT_EQ(status, 0);
}
