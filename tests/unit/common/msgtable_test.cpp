// The message table: which info<n>/err<n> keys a program's slot counts keep
// and which numbers the lookups answer.
#include "common/msgtable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SlotCase {
    const char* name;
    MessageSlots slots;
    int infoKept;   // slots actually used: the request within the capacity
    int errKept;
};

TEST(MessageTable, SlotCountsBoundStoreAndLookup) {
    const SlotCase cases[] = {
        {"the programs' counts", {40, 50}, 40, 50},
        {"fewer slots", {12, 3}, 12, 3},
        {"none", {0, 0}, 0, 0},
        {"beyond the capacity", {kInfoCapacity + 20, kErrCapacity + 1}, kInfoCapacity, kErrCapacity},
        {"negative", {-5, -1}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearMessages(c.slots);
        for (int n = 0; n < kErrCapacity + 2; ++n) {
            const std::string text = "text " + std::to_string(n);
            EXPECT_EQ(storeMessage("info" + std::to_string(n), text), n < c.infoKept) << n;
            EXPECT_EQ(storeMessage("err" + std::to_string(n), text), n < c.errKept) << n;
        }
        EXPECT_STREQ(infoText(-1), "");
        EXPECT_STREQ(errText(-1), "");
        if (c.infoKept > 0) {
            EXPECT_EQ(std::string(infoText(c.infoKept - 1)), "text " + std::to_string(c.infoKept - 1));
        }
        if (c.errKept > 0) {
            EXPECT_EQ(std::string(errText(c.errKept - 1)), "text " + std::to_string(c.errKept - 1));
        }
        EXPECT_STREQ(infoText(c.infoKept), "");
        EXPECT_STREQ(errText(c.errKept), "");
        EXPECT_STREQ(infoText(1000), "");
    }
}

TEST(MessageTable, OnlyMessageKeysAreKeptAndClearingEmptiesThem) {
    clearMessages({40, 50});
    EXPECT_FALSE(storeMessage("logdir", "/x"));
    EXPECT_FALSE(storeMessage("info", "no number"));
    EXPECT_FALSE(storeMessage("info07", "leading zero"));
    EXPECT_FALSE(storeMessage("Info7", "case matters"));
    EXPECT_TRUE(storeMessage("info7", "Rep %s found"));
    EXPECT_STREQ(infoText(7), "Rep %s found");
    EXPECT_STREQ(gInfo[7], "Rep %s found");
    EXPECT_TRUE(storeMessage("err49", "last err"));
    clearMessages({40, 50});
    EXPECT_STREQ(infoText(7), "");
    EXPECT_STREQ(errText(49), "");
}

}  // namespace
