/*
 * Tests two ways of running a command that report alike: callSystem formats a line for the shell,
 * callCommand passes an argument vector without one. Each returns how the call went and stores the
 * exit status through a pointer, so a command that runs and fails still counts as kCallOk.
 */
#include "common/callsystem.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

TEST(CallSystem, ExitStatusSignalAndArguments) {
    int st = 99;
    EXPECT_EQ(callSystem(&st, "exit %d", 3), kCallOk);
    EXPECT_EQ(st, 3);
    EXPECT_EQ(callSystem(&st, "true"), kCallOk);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(callSystem(&st, "kill -KILL $$"), kCallSignaled);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(callSystem(nullptr, "true"), kCallNoStatus);
    // A value other than 0, so that the reset made even without a format can be seen.
    st = 5;
    EXPECT_EQ(callSystem(&st, nullptr), kCallNoFormat);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(callSystem(&st, "no-such-command-here 2>/dev/null"), kCallOk);
    EXPECT_EQ(st, 127);
}

TEST(CallSystem, LongCommandIsCut) {
    // 1022 characters run; a longer command loses its end: here the "exit 7".
    std::string filler(1100, ' ');
    int st = -5;
    EXPECT_EQ(callSystem(&st, "true%sexit 7", filler.c_str()), kCallOk);
    EXPECT_EQ(st, 0);
    // The whole command has 4 + 1000 + 8 = 1012 characters, below the limit, so its exit is
    // reached.
    std::string fits(1000, ' ');
    EXPECT_EQ(callSystem(&st, "true%s; exit 7", fits.c_str()), kCallOk);
    EXPECT_EQ(st, 7);
}

// Without a shell, callCommand reports as callSystem does for the same command.
TEST(CallCommand, ReportsLikeTheShell) {
    struct Row {
        std::vector<std::string> argv;
        const char* shellLine;  // the same command for callSystem
        int result;
        int status;
    } rows[] = {
        {{"true"}, "true", kCallOk, 0},
        {{"sh", "-c", "exit 3"}, "exit 3", kCallOk, 3},
        {{"sh", "-c", "kill -KILL $$"}, "kill -KILL $$", kCallSignaled, 0},
        {{"no-such-command-here"}, "no-such-command-here 2>/dev/null", kCallOk, 127},
        {{"/etc/passwd"}, "/etc/passwd 2>/dev/null", kCallOk, 126},  // a file that cannot be run
    };
    for (const Row& r : rows) {
        int st = 99;
        EXPECT_EQ(callCommand(&st, r.argv), r.result) << r.shellLine;
        EXPECT_EQ(st, r.status) << r.shellLine;
        int shellSt = 99;
        // Passing the line through "%s" keeps its characters from being read as a format.
        EXPECT_EQ(callSystem(&shellSt, "%s", r.shellLine), r.result) << r.shellLine;
        EXPECT_EQ(shellSt, r.status) << r.shellLine;
    }
    int st = 5;
    EXPECT_EQ(callCommand(&st, {}), kCallNoFormat);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(callCommand(nullptr, {"true"}), kCallNoStatus);
}

// Arguments reach the program as they are: nothing in them is read by a shell.
TEST(CallCommand, ArgumentsAreNotShellText) {
    char dir[] = "/tmp/callcmdXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    // Read by a shell, this name would split at the blank and run "touch x". The check for x in
    // the current directory would then fail.
    const std::string from = std::string(dir) + "/a b;$(touch x)'\"";
    const std::string to = std::string(dir) + "/copy";
    FILE* f = std::fopen(from.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("x\n", f);
    std::fclose(f);
    int st = -1;
    EXPECT_EQ(callCommand(&st, {"cp", from, to}), kCallOk);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(0, access(to.c_str(), F_OK));
    EXPECT_NE(0, access("x", F_OK));
    // Removes the scratch directory through the tested function itself, so the cleanup is checked
    // as well.
    EXPECT_EQ(callCommand(&st, {"rm", "-rf", dir}), kCallOk);
    EXPECT_EQ(st, 0);
    EXPECT_NE(0, access(dir, F_OK));
}
