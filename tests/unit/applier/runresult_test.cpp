#include "applier/repparse.h"
#include "applier/runresult.h"
#include "applier/settings.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Parses the lines into a fresh result, as the run does while reading.
RunResult read(const std::vector<std::string>& lines) {
    clearSettings();
    RunResult r;
    std::size_t n = 0;
    for (const std::string& line : lines) {
        std::string extra;
        RepLineInfo info;
        const RepLine kind = parseRepLine(line, extra, &info);
        r.line(++n, kind, info);
    }
    return r;
}

const SettingResult& at(const RunResult& r, std::size_t line) {
    for (const SettingResult& s : r.settings())
        if (s.line == line) return s;
    static SettingResult none;
    ADD_FAILURE() << "no setting for line " << line;
    return none;
}

}  // namespace

TEST(RunResult, OutcomeNamesAreTheCheckersToo) {
    EXPECT_STREQ(outcomeName(Outcome::Applied), "applied");
    EXPECT_STREQ(outcomeName(Outcome::Refused), "refused");
    EXPECT_STREQ(outcomeName(Outcome::Failed), "failed");
    EXPECT_STREQ(outcomeName(Outcome::NotApplicable), "not_applicable");
}

// One line per outcome kind, each with what the document says about it.
TEST(RunResult, EveryOutcomeKindWithItsReasonOrStep) {
    RunResult r = read({
        "dns1=10.0.0.53",                 // 1 applied: its step finished
        "ipaddr",                          // 2 refused by the parser: no index
        "hostname[0]=web01",              // 3 replaced by line 4
        "hostname[0]=web02",              // 4 refused by the kind check (as the run would)
        "ipaddr[1]=10.0.0.6",             // 5 not applicable: its entry is dropped
        "ipaddr[0]=10.0.0.7",             // 6 failed: the run stops in its step
        "",                               // 7 empty: no setting
    });
    r.settleFamily("DNS");
    r.refuse("hostname", 0, "not a host name of RFC 1123 labels");
    r.notApplicable("IPv4", 1, "the NIC order drops entry 1");
    r.setStep("network");
    EXPECT_EQ(r.notApplied(), 4u);
    const std::string doc = r.json(-1, "1.2.3");

    struct Case {
        std::size_t line;
        Outcome outcome;
        const char* why;
    } cases[] = {
        {1, Outcome::Applied, ""},
        {2, Outcome::Refused, "no index"},
        {3, Outcome::NotApplicable, "replaced by line 4"},
        {4, Outcome::Refused, "not a host name of RFC 1123 labels"},
        {5, Outcome::NotApplicable, "the NIC order drops entry 1"},
        {6, Outcome::Failed, "the run stopped in step: network"},
    };
    for (const Case& c : cases) {
        const SettingResult& s = at(r, c.line);
        EXPECT_EQ(s.outcome, c.outcome) << "line " << c.line;
        EXPECT_EQ(s.why, c.why) << "line " << c.line;
    }
    EXPECT_EQ(r.settings().size(), 6u);   // the empty line is none
    EXPECT_NE(doc.find("{\"line\": 1, \"key\": \"dns1\", \"index\": null, \"value\": \"10.0.0.53\", \"outcome\": \"applied\"}"),
              std::string::npos) << doc;
    EXPECT_NE(doc.find("\"outcome\": \"failed\", \"step\": \"the run stopped in step: network\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"outcome\": \"refused\", \"reason\": \"no index\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"version\": \"1.2.3\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"exit_status\": 255\n}"), std::string::npos) << doc;
}

// A run that ends with 0 has applied what is still open; one that stops
// names the value a writer would have refused as refused, not failed.
TEST(RunResult, OpenSettingsAtTheEnd) {
    RunResult ok = read({"ipaddr[0]=10.0.0.5"});
    ok.json(0, "1");
    EXPECT_EQ(at(ok, 1).outcome, Outcome::Applied);

    RunResult stopped = read({"ipaddr[0]=10.0.0.5;reboot", "ipaddr_mlt[0]=10.0.0.6,10.0.0"});
    stopped.setStep("time zone");
    stopped.json(-1, "1");
    EXPECT_EQ(at(stopped, 1).outcome, Outcome::Refused);
    EXPECT_EQ(at(stopped, 1).why, "not a dotted IPv4 address");
    EXPECT_EQ(at(stopped, 2).outcome, Outcome::Refused);
    EXPECT_EQ(at(stopped, 2).why, "item 2: not a dotted IPv4 address");
}

// A list line is replaced only when later lines take every slot it holds.
TEST(RunResult, ListLinesReplacedSlotBySlot) {
    RunResult r = read({"ipaddr_mlt[0]=10.0.0.1,10.0.0.2", "ipaddr_mlt[0]=10.0.0.3", "ipaddr_mlt[0]=10.0.0.4,10.0.0.5"});
    r.settleFamily("IPv4");
    EXPECT_EQ(at(r, 1).outcome, Outcome::NotApplicable);
    EXPECT_EQ(at(r, 1).why, "replaced by line 3");
    EXPECT_EQ(at(r, 2).outcome, Outcome::NotApplicable);
    EXPECT_EQ(at(r, 3).outcome, Outcome::Applied);
}

// The root password never reaches the document; other values are escaped.
TEST(RunResult, PasswordMaskedAndValuesEscaped) {
    RunResult r = read({"rootpw=MagicBoxSECRET", "cmd[0]=echo \"a\\b\"\x01\xe9"});
    const std::string doc = r.json(0, "1");
    EXPECT_EQ(doc.find("SECRET"), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"value\": \"********\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("echo \\\"a\\\\b\\\"\\u0001\\u00e9"), std::string::npos) << doc;
}

// A gateway is found by the line that still holds its slot, whatever its
// outcome so far; an entry no rep line was read for has none.
TEST(RunResult, GatewayLineOfAnAddressPosition) {
    gRunResult = read({"gateway[1]=10.0.0.1", "gateway_mlt[1]=10.0.1.1,10.0.2.1", "gateway_mlt[1]=10.0.3.1",
                       "gateway[1]=10.0.0.9"});
    InterfaceSettings e {};
    e.repEntry = 2;
    EXPECT_EQ(gatewayLineOf(e, 0), 4u);
    EXPECT_EQ(gatewayLineOf(e, 1), 3u);   // line 3 took slot 0 over
    EXPECT_EQ(gatewayLineOf(e, 2), 2u);
    EXPECT_EQ(gatewayLineOf(e, 3), 0u);
    gRunResult.refuseAt(2, "item 2: no route");
    EXPECT_EQ(at(gRunResult, 2).outcome, Outcome::Refused);
    EXPECT_EQ(at(gRunResult, 2).why, "item 2: no route");
    EXPECT_FALSE(at(gRunResult, 3).settled);
    EXPECT_EQ(gatewayLineOf(e, 2), 2u);   // settled lines still hold their slots
    e.repEntry = 0;
    EXPECT_EQ(gatewayLineOf(e, 0), 0u);
    gRunResult.clear();
}
