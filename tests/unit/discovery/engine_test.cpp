/*
 * Checks how the discovery engine judges replies and keeps its lists of candidate servers. Replies
 * are built from a small description and passed to one of two analysers. The one for port 4011
 * stores what it accepts in global results, while the one for offers only returns its verdict and
 * leaves those globals alone. Because the globals outlive a call, tests that depend on them reset
 * them first. The remaining tests cover the server lists per network card and the time limit on a
 * provisional answer.
 */
#include "engine.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lanthorn;

namespace {

// The defaults describe a reply that the port 4011 path accepts as final. Each case changes just
// the field it is about, so a different verdict comes from that field.
struct Reply {
    std::uint8_t type = kMsgIdentification;
    std::vector<std::uint8_t> server = {10, 0, 0, 1};
    std::string state = "ManageObj";
    int portLen = 34;
    bool withPorts = true;
};

// Writes the options one after another into a zeroed message. Nothing is filled in before the
// option area, so these verdicts rest on the options alone. An empty state leaves option 60 out
// altogether instead of sending it with length 0.
DhcpMessage make(const Reply& r) {
    DhcpMessage m{};
    std::size_t p = kOptionAreaOffset;
    m[p++] = kOptMsgType;
    m[p++] = 1;
    m[p++] = r.type;
    m[p++] = kOptServerId;
    m[p++] = static_cast<std::uint8_t>(r.server.size());
    for (auto b : r.server) m[p++] = b;
    if (!r.state.empty()) {
        m[p++] = kOptVendorClass;
        m[p++] = static_cast<std::uint8_t>(r.state.size());
        for (char c : r.state) m[p++] = static_cast<std::uint8_t>(c);
    }
    if (r.withPorts) {
        m[p++] = kOptPortList;
        m[p++] = static_cast<std::uint8_t>(r.portLen);
        // The bytes count up from 1, so none is zero and their position can be read from the
        // value: word 0 is 0x0201.
        for (int i = 0; i < r.portLen; ++i) m[p++] = static_cast<std::uint8_t>(i + 1);
    }
    m[p] = kOptEnd;
    return m;
}

// A row with the wait value before and after the call. The field taken says whether the reply must
// have been stored in the globals.
struct Case4011 {
    const char* what;
    Reply reply;
    int waitBefore;
    int want;
    int waitAfter;
    bool taken;
};

}  // namespace

// The result is 0 for a final answer, kWaitProvisional for a provisional one and -1 for a reply
// that is ignored. A final answer replaces a provisional one, but a second provisional answer
// doesn't. The final answer leaves the wait value as it was, so callers have to go by the result.
TEST(Engine, AnalyzeUnicastReplies) {
    auto with = [](auto f) {
        Reply r;
        f(r);
        return r;
    };
    const std::vector<Case4011> cases = {
        {"ManageObj with ports is final", Reply{}, 0, 0, 0, true},
        {"NewGroObj, any case", with([](Reply& r) { r.state = "newgroobj"; }), 0, 0, 0, true},
        {"ManageObj overrides a provisional answer", Reply{}, kWaitProvisional, 0, kWaitProvisional, true},
        {"type 2 is ignored", with([](Reply& r) { r.type = kMsgOffer; }), 0, -1, 0, false},
        {"NoRegiObj is provisional", with([](Reply& r) { r.state = "NoRegiObj"; }), 0, kWaitProvisional,
         kWaitProvisional, true},
        {"GetStaFai is provisional", with([](Reply& r) { r.state = "GetStaFai"; }), 0, kWaitProvisional,
         kWaitProvisional, true},
        {"second provisional ignored", with([](Reply& r) { r.state = "NoRegiObj"; }), kWaitProvisional, -1,
         kWaitProvisional, false},
        {"PXEClient ignored on this path", with([](Reply& r) { r.state = "PXEClient"; }), 0, -1, 0, false},
        {"no option 60", with([](Reply& r) { r.state.clear(); }), 0, -1, 0, false},
        {"no option 128", with([](Reply& r) { r.withPorts = false; }), 0, -1, 0, false},
        {"option 128 too long", with([](Reply& r) { r.portLen = 40; }), 0, -1, 0, false},
        {"server id of 3 bytes", with([](Reply& r) { r.server = {10, 0, 0}; }), 0, -1, 0, false},
        {"state word only counts 9 characters", with([](Reply& r) { r.state = "ManageObjects"; }), 0, 0, 0, true},
        {"short state word", with([](Reply& r) { r.state = "Manage"; }), 0, -1, 0, false},
    };
    for (const auto& c : cases) {
        resetResults();
        OptionTable opts;
        int wait = c.waitBefore;
        EXPECT_EQ(c.want, analyzeOption_4011(make(c.reply), &wait, opts)) << c.what;
        EXPECT_EQ(c.waitAfter, wait) << c.what;
        // The flag is set for provisional answers too; alone it doesn't show that the search is
        // over.
        EXPECT_EQ(c.taken ? kInfoSuccess : 0, g_GetInfoSuccessFlag) << c.what;
        if (c.taken) {
            // Comparing bytes shows that the address is kept in the order it had in the message,
            // whatever the byte order of the machine.
            EXPECT_EQ(0, std::memcmp(c.reply.server.data(), &g_SerIPAddr, 4)) << c.what;
            EXPECT_EQ(1, g_Portlist[0]) << c.what;
        } else {
            EXPECT_EQ(0u, g_SerIPAddr) << c.what;
        }
    }
}

// Offers are judged more leniently than replies on port 4011. A final state word is enough even
// when the ports are missing or too long, and portLen then says which: 0 for missing, -35 for 35
// bytes. Without a known state word the sender is still kept as a candidate, but a wrong message
// type or a server id that isn't 4 bytes long rules it out.
TEST(Engine, AnalyzeOffers) {
    // The type is set before the case's own change, so a case can still replace it, as the one
    // with type 104 does.
    auto offer = [](auto f) {
        Reply r;
        r.type = kMsgOffer;
        f(r);
        return r;
    };
    struct Case67 {
        const char* what;
        Reply reply;
        OfferAction want;
        int portLen;
    };
    const std::vector<Case67> cases = {
        {"ManageObj is final", offer([](Reply&) {}), OfferAction::Final, 34},
        {"NewGroObj, any case", offer([](Reply& r) { r.state = "NEWGROOBJ"; }), OfferAction::Final, 34},
        {"final without ports", offer([](Reply& r) { r.withPorts = false; }), OfferAction::Final, 0},
        {"final with too long ports", offer([](Reply& r) { r.portLen = 35; }), OfferAction::Final, -35},
        {"NoRegiObj is provisional", offer([](Reply& r) { r.state = "NoRegiObj"; r.portLen = 4; }),
         OfferAction::Provisional, 4},
        {"GetStaFai is provisional", offer([](Reply& r) { r.state = "GetStaFai"; }), OfferAction::Provisional, 34},
        {"PXEClient goes to port 4011", offer([](Reply& r) { r.state = "PXEClient"; }), OfferAction::Pxe, 0},
        {"no option 60: a candidate", offer([](Reply& r) { r.state.clear(); }), OfferAction::Candidate, 0},
        {"other word: a candidate", offer([](Reply& r) { r.state = "SomeThing"; }), OfferAction::Candidate, 0},
        {"short word: a candidate", offer([](Reply& r) { r.state = "PXE"; }), OfferAction::Candidate, 0},
        {"type 104 is no offer", offer([](Reply& r) { r.type = kMsgIdentification; }), OfferAction::Ignore, 0},
        {"server id of 5 bytes", offer([](Reply& r) { r.server = {10, 0, 0, 1, 2}; }), OfferAction::Ignore, 0},
    };
    for (const auto& c : cases) {
        resetResults();
        OptionTable opts;
        const Offer o = analyzeOption_67(make(c.reply), opts);
        EXPECT_EQ(c.want, o.action) << c.what;
        EXPECT_EQ(c.portLen, o.portLen) << c.what;
        if (c.want != OfferAction::Ignore) {
            EXPECT_EQ(0, std::memcmp(c.reply.server.data(), &o.server, 4)) << c.what;
        }
        if (o.portLen > 0) {
            EXPECT_EQ(1, o.ports[0]) << c.what;
        }
        // Judging takes nothing: the receiver does that.
        EXPECT_EQ(0, g_GetInfoSuccessFlag) << c.what;
        EXPECT_EQ(0u, g_SerIPAddr) << c.what;
    }
    // A reply without option 53 at all.
    OptionTable opts;
    // An all-zero message has nothing but PAD bytes in its option area.
    EXPECT_EQ(OfferAction::Ignore, analyzeOption_67(DhcpMessage{}, opts).action);
}

// The list is filled with 0xFF first, so the later words can be zero only if the analyser clears
// them. Of the 14 bytes, the last two are 13 and 14 and make word 6, 0x0e0d.
TEST(Engine, ShortPortListLeavesLaterWordsZero) {
    resetResults();
    g_Portlist.fill(0xFF);
    Reply r;
    r.portLen = 14;
    OptionTable opts;
    int wait = 0;
    ASSERT_EQ(0, analyzeOption_4011(make(r), &wait, opts));
    EXPECT_EQ(0x0201, portWord(g_Portlist, 0));
    EXPECT_EQ(0x0e0d, portWord(g_Portlist, 6));
    for (std::size_t w = 7; w < 17; ++w) EXPECT_EQ(0, portWord(g_Portlist, w)) << w;
}

// Storing returns 0 for a new address, 1 for one already in the list and -1 for a null argument.
// Each card has a list of its own, so filling the first leaves the second empty.
TEST(Engine, CandidateListsHoldEachServerOnce) {
    NicList list(2);
    NAMEDESC& a = list.front();
    EXPECT_EQ(0, storeServIPList(&a, "10.0.0.1"));
    EXPECT_EQ(1, storeServIPList(&a, "10.0.0.1"));
    EXPECT_EQ(0, storeServIPList(&a, "10.0.0.3"));
    EXPECT_EQ(-1, storeServIPList(nullptr, "10.0.0.1"));
    EXPECT_EQ(-1, storeServIPList(&a, nullptr));
    ASSERT_EQ(2u, a.servList.size());
    EXPECT_EQ("10.0.0.1", a.servList[0].ipAddr);
    EXPECT_EQ("10.0.0.3", a.servList[1].ipAddr);
    EXPECT_TRUE(list.back().servList.empty());
    // Compared on the first 32 characters only.
    std::string longA = std::string(32, '1') + "A", longB = std::string(32, '1') + "B";
    EXPECT_EQ(0, storeServIPList(&list.back(), longA.c_str()));
    EXPECT_EQ(1, storeServIPList(&list.back(), longB.c_str()));
    EXPECT_EQ(32u, list.back().servList[0].ipAddr.size());

    // A retry replaces each card's list with the single given address: the first card held two
    // entries before and the second one.
    ASSERT_EQ(0, SetMacListForRetry(list, "10.0.0.5"));
    for (const auto& n : list) {
        ASSERT_EQ(1u, n.servList.size());
        EXPECT_EQ("10.0.0.5", n.servList[0].ipAddr);
    }
}

// The start times come from CLOCK_MONOTONIC, which doesn't jump when the system time is set; the
// expiry check has to read the same clock.
TEST(Engine, ProvisionalWaitExpiry) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec old = now, recent = now;
    old.tv_sec -= kProvisionalWaitSec + 1;
    // Five seconds are left until the limit, so a slow test run doesn't push this one over it.
    recent.tv_sec -= kProvisionalWaitSec - 5;
    EXPECT_EQ(1, checkTimeOut(old, kWaitProvisional));
    EXPECT_EQ(0, checkTimeOut(recent, kWaitProvisional));
    // With a wait value of 0 there is no provisional answer to expire, however old the start time
    // is.
    EXPECT_EQ(0, checkTimeOut(old, 0));
}
