// The applier's and the cleaner's libraries linked whole into one program:
// the link itself proves that no name is defined by both. The programs'
// frames then differ only in their FrameConfig.
#include "applier/config.h"
#include "applier/frame.h"
#include "cleaner/cleancfg.h"
#include "cleaner/cleanframe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FrameLink, EachProgramDescribesItsOwnFrame) {
    clearMessages(kMorwickMessages);
    ASSERT_TRUE(storeMessage("info10", "Morwick start"));
    ASSERT_TRUE(storeMessage("info11", "Morwick ok"));
    ASSERT_TRUE(storeMessage("err12", "Morwick failed"));
    const struct {
        const char* name;
        const FrameConfig& frame;
        const char* logName;
        const char* start;
        const char* ok;
        const char* failed;
        bool afterClose;   // the applier archives its log once it is closed
    } cases[] = {
        {"Morwick", kMorwickFrame, "/morwick.log", "Morwick start", "Morwick ok", "Morwick failed", true},
        {"MorwickClean", kCleanFrame, "/morwickclean.log", "MorwickClean Start.",
         "MorwickClean execute successfully.", "MorwickClean execute failed.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.frame.logName, c.logName);
        ASSERT_NE(c.frame.startLine, nullptr);
        ASSERT_NE(c.frame.endLine, nullptr);
        EXPECT_STREQ(c.frame.startLine(), c.start);
        EXPECT_STREQ(c.frame.endLine(0), c.ok);
        EXPECT_STREQ(c.frame.endLine(kAbortStatus), c.failed);
        EXPECT_EQ(c.frame.afterClose != nullptr, c.afterClose);
    }
    clearMessages(kMorwickMessages);
}

}  // namespace
