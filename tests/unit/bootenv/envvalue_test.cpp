/*
 * Checks that a number from the environment is taken only when the whole text is a decimal number
 * within the given limits, and that the default is returned otherwise.
 */
#include "bootenv/envvalue.h"

#include <gtest/gtest.h>

#include <cstdlib>

using bootenv::parseEnvNumber;

// Blanks, suffixes, hex, exponents and overflow all give the default, while a leading plus sign is
// accepted.
TEST(EnvValue, Table) {
    const long def = 2147483647L;
    struct Case {
        const char* text;
        long expected;
    } cases[] = {
        {nullptr, def},  {"60", 60},          {"1", 1},       {"2147483647", 2147483647L},
        {"+7", 7},       {"0", def},          {"-5", def},    {"-0", def},
        {"60s", def},    {"", def},           {" 60", def},   {"60 ", def},
        {"+", def},      {"0x10", def},       {"2147483648", def},
        {"99999999999999999999999", def},     {"1e3", def},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseEnvNumber(c.text, def, 1, def), c.expected) << (c.text ? c.text : "(unset)");
}

// A value out of range is not clamped: 120 with a maximum of 100 gives the default 5, not 100.
TEST(EnvValue, ReadsTheNamedVariable) {
    ::setenv("QPX_TEST_ENV_VALUE", "12", 1);
    EXPECT_EQ(bootenv::GetEnveromentValue("QPX_TEST_ENV_VALUE", 5, 1, 100), 12);
    ::setenv("QPX_TEST_ENV_VALUE", "120", 1);
    EXPECT_EQ(bootenv::GetEnveromentValue("QPX_TEST_ENV_VALUE", 5, 1, 100), 5);
    ::unsetenv("QPX_TEST_ENV_VALUE");
    EXPECT_EQ(bootenv::GetEnveromentValue("QPX_TEST_ENV_VALUE", 5, 1, 100), 5);
}
