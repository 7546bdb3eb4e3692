// The facade's copy of a plain "%s" message and the printf form give the same
// text, cut at the same length.
#include "fixtures.h"
#include "message.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <string>

using namespace drvsel;
using drvsel_test::MessageCapture;

namespace {

TEST(CMessage, PlainTextIsCutLikeFormattedText) {
    const std::string cases[] = {"", "short line\n", std::string(kMessageBufferSize - 1, 'a'),
                                 std::string(kMessageBufferSize, 'b'), std::string(3 * kMessageBufferSize, 'c')};
    for (const std::string& text : cases) {
        MessageCapture cap;
        clsMsg.Print(LOG_DBG, "%s", text.c_str());
        clsMsg.Print(LOG_DBG, "%s%s", text.c_str(), "");
        ASSERT_EQ(cap.all().size(), 2u);
        EXPECT_EQ(cap.all()[0], cap.all()[1]) << text.size();
        EXPECT_EQ(cap.all()[0], "[DBG] " + text.substr(0, kMessageBufferSize - 1)) << text.size();
    }
}

}  // namespace
