#include "common/kvreader.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr KeyValueRules kRaw {};
constexpr KeyValueRules kRawValue {false, true, false};
constexpr KeyValueRules kTrimmed {true, false, false};
constexpr KeyValueRules kTrimmedValue {true, true, false};
constexpr KeyValueRules kFirstPiece {false, false, true};

// The entries of a text read with these rules, as "key|value|newline".
std::vector<std::string> entries(const std::string& text, std::size_t limit, const KeyValueRules& rules,
                                 std::size_t stopAfter = 0) {
    std::vector<std::string> out;
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(readKeyValues(f, limit, rules, [&](const KeyValueEntry& e) {
        out.push_back(e.key + "|" + e.value + "|" + (e.newline ? "1" : "0"));
        return out.size() != stopAfter;
    }));
    std::fclose(f);
    return out;
}

}  // namespace

TEST(KeyValueSplit, RulesOfTheFileKinds) {
    struct {
        const char* line;
        KeyValueRules rules;
        bool ok;
        const char* key;
        const char* value;
    } cases[] = {
        {"ONBOOT=yes", kRaw, true, "ONBOOT", "yes"},
        {"A=b=c", kRaw, true, "A", "b=c"},                          // the first "=" splits
        {"=v", kRaw, true, "", "v"},
        {"no equals sign", kRaw, false, "", ""},
        {"ONBOOT=\"no\" # c", kRaw, true, "ONBOOT", "\"no\" # c"},  // quotes and comments stay
        {" KEY = v a \n", kRaw, true, " KEY ", " v a "},             // the newline ends the value
        {" KEY = v a \n", kTrimmed, true, "KEY", "v a"},
        {"KEY=", kRaw, true, "KEY", ""},
        {"KEY=", kRawValue, false, "", ""},
        {"KEY=\n", kRawValue, false, "", ""},
        {"KEY= ", kRawValue, true, "KEY", " "},
        {"KEY=   ", kTrimmed, true, "KEY", ""},
        {"KEY=   ", kTrimmedValue, false, "", ""},
        {"KEY=\tv", kTrimmed, true, "KEY", "\tv"},                  // only spaces are blanks
    };
    for (auto& c : cases) {
        std::string key = "unset", value = "unset";
        EXPECT_EQ(splitKeyValue(c.line, key, value, c.rules), c.ok) << c.line;
        if (!c.ok) {
            EXPECT_EQ(key, "unset") << c.line;   // nothing is handed over
            continue;
        }
        EXPECT_EQ(key, c.key) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

TEST(KeyValueRead, PiecesOfLongLines) {
    using V = std::vector<std::string>;
    struct {
        const char* what;
        std::string text;
        KeyValueRules rules;
        V want;
    } cases[] = {
        {"whole lines, a last one without newline", "A=1\nnone\nB=\nC=3", kRaw,
         V {"A|1|1", "B||1", "C|3|0"}},
        {"a line of exactly the limit has only its newline left", "C=345678\nD=4\n", kRaw,
         V {"C|345678|0", "D|4|1"}},
        {"every piece of a long line counts", "C=12=45678=9\nD=4\n", kRaw, V {"C|12=456|0", "78|9|1", "D|4|1"}},
        {"only the first piece of a long line counts", "C=12=45678=9\nD=4\n", kFirstPiece,
         V {"C|12=456|0", "D|4|1"}},
        {"a value required", "A=\nB=2\n", kRawValue, V {"B|2|1"}},
    };
    for (auto& c : cases) EXPECT_EQ(entries(c.text, 8, c.rules), c.want) << c.what;
}

TEST(KeyValueRead, EntryStopsTheReadingAndMissingFileFails) {
    EXPECT_EQ(entries("A=1\nB=2\nC=3\n", 8, kRaw, 2), (std::vector<std::string> {"A|1|1", "B|2|1"}));
    bool called = false;
    EXPECT_FALSE(readKeyValueFile("/nonexistent/ifcfg-eth0", 8, kRaw, [&](const KeyValueEntry&) {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called);
}
