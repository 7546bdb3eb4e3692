#include "applier/writers.h"

#include "applier/dnsubuntu.h"
#include "applier/ifcfg.h"
#include "applier/nicorder.h"
#include "applier/nmconnection.h"
#include "applier/susedns.h"
#include "applier/timezone.h"
#include "common/distprofile.h"
#include "common/ostype.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

std::vector<const NamedWriter*> slotsOf(const WriterSet& w) {
    return {&w.prepareGateway, &w.nicOrder, &w.hostname, &w.markSlaves, &w.network, &w.bond, &w.dns};
}

}  // namespace

TEST(Writers, EveryServedDistributionHasASetAndOthersNone) {
    for (const DistProfile& p : distProfiles()) EXPECT_NE(writersFor(p.code), nullptr) << p.name;
    for (int code : {static_cast<int>(OS_VMWARE), static_cast<int>(OS_XENSERVER), -1, 9})
        EXPECT_EQ(writersFor(code), nullptr) << code;
}

// A filled slot has a name, an empty one none, and one function goes by
// one name in every set.
TEST(Writers, SlotsCarryOneNamePerWriter) {
    std::map<Writer, std::string> nameOf;
    std::map<std::string, Writer> fnOf;
    for (const DistProfile& p : distProfiles()) {
        const WriterSet& w = *writersFor(p.code);
        for (const NamedWriter* s : slotsOf(w)) {
            EXPECT_EQ(s->fn == nullptr, s->name == nullptr) << p.name;
            EXPECT_EQ(static_cast<bool>(*s), s->fn != nullptr) << p.name;
            if (!*s) continue;
            EXPECT_FALSE(std::string(s->name).empty()) << p.name;
            auto [at, fresh] = nameOf.emplace(s->fn, s->name);
            EXPECT_EQ(at->second, s->name) << p.name;
            auto [back, again] = fnOf.emplace(s->name, s->fn);
            EXPECT_EQ(back->second, s->fn) << s->name;
        }
        EXPECT_EQ(w.restoreDhcp.fn == nullptr, w.restoreDhcp.name == nullptr) << p.name;
    }
    EXPECT_EQ(nameOf.at(applyDnsUBUNTU), "applyDnsUBUNTU");
    EXPECT_EQ(nameOf.at(RHEL9_applyNetwork), "RHEL9_applyNetwork");
    EXPECT_EQ(nameOf.at(IPAddrShow_chgNicOrder), "IPAddrShow_chgNicOrder");
}

// The writer sets and the profiles tell the same story.
TEST(Writers, AgreeWithTheProfiles) {
    for (const DistProfile& p : distProfiles()) {
        const WriterSet& w = *writersFor(p.code);
        EXPECT_EQ(p.byEthNumber(), w.nicOrder.fn == chgNicOrder) << p.name;
        EXPECT_EQ(p.dnsIpv4Only, w.dns.fn == applyDnsSUSE12 || w.dns.fn == applyDnsUBUNTU) << p.name;
        EXPECT_EQ(p.nmNetwork, w.network.fn == RHEL9_applyNetwork) << p.name;
        EXPECT_EQ(p.suseDhcpConfig, static_cast<bool>(w.restoreDhcp)) << p.name;
        EXPECT_EQ(p.suse(), static_cast<bool>(w.prepareGateway)) << p.name;
        EXPECT_EQ(p.redHat(), !w.writesNoIpv6) << p.name;
        const Named<ZoneWriter> zone = timezoneWriterFor(p.code);
        if (p.zoneMethod == ZoneMethod::ClockFile) {
            EXPECT_EQ(zone.fn, applyTimezone) << p.name;
            EXPECT_STREQ(zone.name, "applyTimezone");
        } else {
            EXPECT_EQ(zone.fn, applyTimezone_timedatectl) << p.name;
            EXPECT_STREQ(zone.name, "applyTimezone_timedatectl");
        }
    }
}
