/*
 * Runs real programs through the process helpers and checks what comes back. run() feeds input,
 * captures output and returns the finished result, while start() hands back a pid that the caller
 * must wait for. The quoting tests send each value through a real shell and compare what it prints
 * with the original.
 */
#include "sysutil/shquote.h"
#include "sysutil/spawn.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sysutil;

TEST(Spawn, ArgumentsArriveUnchangedWithoutShell) {
    SpawnOptions o;
    o.captureStdout = true;
    // printf repeats its format for each remaining argument, so every argument ends in a bar; the
    // empty one accounts for the second bar at the end.
    auto r = run({"printf", "%s|", "a b", "$(id)", "`x`;y", ""}, o);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out, "a b|$(id)|`x`;y||");
}

TEST(Spawn, ExitCodeSignalAndMissingProgram) {
    auto r = run({"sh", "-c", "exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.exited());
    EXPECT_EQ(r.exitCode(), 3);
    EXPECT_FALSE(r.ok());

    // $$ is the shell's own pid, so the shell dies by signal and has no exit code: -1 stands for
    // that.
    r = run({"sh", "-c", "kill -TERM $$"});
    EXPECT_TRUE(r.signaled());
    EXPECT_EQ(r.termSignal(), 15);
    EXPECT_EQ(r.exitCode(), -1);

    r = run({"/nonexistent/program"});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.errorNo, ENOENT);
}

TEST(Spawn, StdinFeedsAndBothStreamsAreCaptured) {
    std::string input(200000, 'x');  // more than a pipe buffer
    SpawnOptions o;
    o.stdinData = &input;
    o.captureStdout = true;
    o.captureStderr = true;
    // wc prints its count only at end of input, so all 200000 bytes must be written and the pipe
    // closed first.
    auto r = run({"sh", "-c", "wc -c; echo oops >&2"}, o);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out, "200000\n");
    EXPECT_EQ(r.err, "oops\n");
}

TEST(Spawn, ChildThatIgnoresStdinDoesNotHang) {
    std::string input(1 << 20, 'y');
    SpawnOptions o;
    o.stdinData = &input;
    auto r = run({"true"}, o);
    EXPECT_TRUE(r.ok());
}

TEST(Spawn, StartDoesNotWaitAndReportsExecFailure) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    SpawnOptions o;
    o.stdoutFd = fds[1];
    Started s = start({"sh", "-c", "echo started; exit 4"}, o);
    // Only the child may still hold the write end, or a child that wrote nothing would leave the
    // read below waiting forever.
    close(fds[1]);
    ASSERT_GT(s.pid, 0);
    char buf[32] = {};
    ASSERT_GT(read(fds[0], buf, sizeof buf - 1), 0);
    close(fds[0]);
    EXPECT_STREQ(buf, "started\n");
    int ws = 0;
    ASSERT_EQ(waitpid(s.pid, &ws, 0), s.pid);
    EXPECT_EQ(WEXITSTATUS(ws), 4);

    s = start({"/nonexistent/tool"});
    EXPECT_EQ(s.pid, -1);
    EXPECT_EQ(s.errorNo, ENOENT);
    // output capture needs run()
    o = {};
    // The reset also drops the closed stdoutFd, leaving capture as the only option set.
    o.captureStdout = true;
    EXPECT_EQ(start({"true"}, o).errorNo, EINVAL);
}

TEST(Spawn, CaptureIsBounded) {
    SpawnOptions o;
    o.captureStdout = true;
    o.captureLimit = 10;
    auto r = run({"sh", "-c", "yes | head -c 100000"}, o);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out.size(), 10u);
}

struct QuoteCase {
    const char* value;
};

class ShellQuote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ShellQuote, ShellSeesExactlyTheValue) {
    std::string v = GetParam().value;
    SpawnOptions o;
    o.captureStdout = true;
    // printf '%s' adds no newline, so the output must equal the value byte for byte.
    auto r = runShell("printf '%s' " + shellQuote(v), o);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out, v);
}

INSTANTIATE_TEST_SUITE_P(Values, ShellQuote,
                         ::testing::Values(QuoteCase{""}, QuoteCase{"plain"}, QuoteCase{"it's"},
                                           QuoteCase{"$(touch /tmp/pwned)"}, QuoteCase{"`id`;ls|x&y"},
                                           QuoteCase{"a\nb"}, QuoteCase{"''\\'"}));

TEST(ShellMeta, Table) {
    for (const char* bad : {";", "&", "|", "`", "$", "<", ">", "(", ")", "\\", "'", "\"", "a\nb", "\t"})
        EXPECT_TRUE(hasShellMeta(bad)) << bad;
    for (const char* good : {"", "eth0", "/lib/modules/e1000e.ko", "a-b_c.d,e=f:g", "Asia/Tokyo"})
        EXPECT_FALSE(hasShellMeta(good)) << good;
}
