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
        bool ownFault;     // the cleaner's settings faults end with 100 before a log is open
    } cases[] = {
        {"Morwick", kMorwickFrame, "/morwick.log", "Morwick start", "Morwick ok", "Morwick failed", true, false},
        {"MorwickClean", kCleanFrame, "/morwickclean.log", "MorwickClean Start.",
         "MorwickClean execute successfully.", "MorwickClean execute failed.", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.frame.logName, c.logName);
        ASSERT_NE(c.frame.lines.start, nullptr);
        ASSERT_NE(c.frame.lines.end, nullptr);
        EXPECT_STREQ(c.frame.lines.start(), c.start);
        EXPECT_STREQ(c.frame.lines.end(0), c.ok);
        EXPECT_STREQ(c.frame.lines.end(kAbortStatus), c.failed);
        EXPECT_EQ(c.frame.end.afterClose != nullptr, c.afterClose);
        EXPECT_NE(c.frame.settings.parse, nullptr);
        EXPECT_EQ(c.frame.settings.fault != nullptr, c.ownFault);
    }
    clearMessages(kMorwickMessages);
}

}  // namespace
