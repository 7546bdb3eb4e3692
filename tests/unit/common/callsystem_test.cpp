#include "common/callsystem.h"

#include <gtest/gtest.h>
#include <string>

TEST(CallSystem, ExitStatusSignalAndArguments) {
    int st = 99;
    EXPECT_EQ(callSystem(&st, "exit %d", 3), kCallOk);
    EXPECT_EQ(st, 3);
    EXPECT_EQ(callSystem(&st, "true"), kCallOk);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(callSystem(&st, "kill -KILL $$"), kCallSignaled);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(callSystem(nullptr, "true"), kCallNoStatus);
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
    std::string fits(1000, ' ');
    EXPECT_EQ(callSystem(&st, "true%s; exit 7", fits.c_str()), kCallOk);
    EXPECT_EQ(st, 7);
}
