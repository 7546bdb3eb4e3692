#include "applier/repkeys.h"
#include "applier/repparse.h"
#include "applier/settings.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string limitCell(const RepKey& k) {
    const std::string n = std::to_string(k.limit);
    switch (k.limitRule) {
    case RepLimit::None: return "-";
    case RepLimit::AtMost: return k.list ? n + " per item" : n;
    case RepLimit::First: return "first " + n;
    }
    return "?";
}

// The README row of a key, as the key reference writes it.
std::string readmeRow(const RepKey& k) {
    return std::string("| `") + k.name + (k.indexed ? "[N]" : "") + "` | " + k.kind + " | " + limitCell(k) +
           " | " + k.family + " | " + (k.checked ? "yes" : "no") + " | " + (k.quoted ? "yes" : "no") + " |";
}

TEST(RepKeys, ReadmeKeyReferenceIsTheTable) {
    std::ifstream in(QPX_README);
    ASSERT_TRUE(in) << QPX_README;
    std::vector<std::string> rows;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.find("<!-- rep-key reference") != std::string::npos) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.empty()) break;
        if (line.rfind("| `", 0) == 0) rows.push_back(line);
    }
    std::vector<std::string> want;
    for (const RepKey& k : repKeys()) want.push_back(readmeRow(k));
    EXPECT_EQ(rows, want);
}

// The parser takes exactly the table's keys, indexed as the table says.
TEST(RepKeys, ParserKnowsTheTableKeys) {
    std::set<std::string> names;
    for (const RepKey& k : repKeys()) {
        EXPECT_TRUE(names.insert(k.name).second) << k.name;
        RepLineInfo info;
        std::string extra;
        clearSettings();
        parseRepLine(std::string(k.name) + (k.indexed ? "[1]=1" : "=1"), extra, &info);
        EXPECT_NE(info.skip, RepSkip::UnknownKey) << k.name;
        EXPECT_EQ(info.indexed, k.indexed) << k.name;
        if (k.indexed) {
            EXPECT_EQ(parseRepLine(std::string(k.name) + "=1", extra, &info), RepLine::Skipped) << k.name;
        }
        EXPECT_EQ(findRepKey(k.name), &k);
    }
    EXPECT_EQ(findRepKey("Hostname"), nullptr);
    RepLineInfo info;
    std::string extra;
    parseRepLine("netmask[0]=255.0.0.0", extra, &info);
    EXPECT_EQ(info.skip, RepSkip::UnknownKey);
}

// Each limit of the table is the parser's: a value (or an item) of `limit`
// characters is kept whole, one more is refused or cut.
TEST(RepKeys, LimitsAreTheParsers) {
    for (const RepKey& k : repKeys()) {
        if (k.limitRule == RepLimit::None || std::string(k.name) == "cmd") continue;
        const std::string head = std::string(k.name) + (k.indexed ? "[1]=" : "=");
        for (std::size_t n : {k.limit, k.limit + 1}) {
            if (head.size() + n > kRepLineMax) continue;
            clearSettings();
            RepLineInfo info;
            std::string extra;
            const RepLine r = parseRepLine(head + std::string(n, '1'), extra, &info);
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(n));
            if (n == k.limit) {
                EXPECT_NE(r, RepLine::Skipped);
                EXPECT_FALSE(info.cut);
            } else if (k.limitRule == RepLimit::AtMost) {
                EXPECT_EQ(r, RepLine::Skipped);
                EXPECT_EQ(info.skip, RepSkip::TooLong);
            } else {
                EXPECT_NE(r, RepLine::Skipped);
                EXPECT_TRUE(info.cut);
            }
            EXPECT_EQ(info.limit, k.limit);
        }
    }
}

}  // namespace

// A key checked by kind has the text field its line is stored in, and only
// such a key: the kind check and MorwickCheck read the value there.
TEST(RepKeys, EveryCheckedKeyHasTheFieldItsLineFills) {
    for (const RepKey& k : repKeys()) {
        clearSettings();
        const int entry = k.indexed ? 2 : -1;
        std::string line = std::string(k.name) + (k.indexed ? "[2]=" : "=");
        line += k.list ? "a1,b2" : "v1";
        std::string extra;
        parseRepLine(line, extra, nullptr);
        char* field = valueField(gIf, k.name, entry, k.list ? 1 : 0);
        ASSERT_EQ(field != nullptr, k.checked) << k.name;
        if (field) {
            EXPECT_STREQ(field, k.list ? "b2" : "v1") << k.name;
        }
    }
    clearSettings();
}
