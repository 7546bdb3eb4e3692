#include "common/distprofile.h"
#include "common/ostype.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

const int kServed[] = {OS_RHEL, OS_SUSE, OS_RHEL7, OS_SUSE12, OS_UBUNTU, OS_RHEL8, OS_RHEL9};

}  // namespace

TEST(DistProfile, EveryServedCodeHasOneRowAndItsNameRoundTrips) {
    EXPECT_EQ(distProfiles().size(), std::size(kServed));
    for (int code : kServed) {
        const DistProfile& p = distProfile(code);
        EXPECT_EQ(p.code, code);
        ASSERT_NE(p.name, nullptr);
        EXPECT_GT(std::strlen(p.name), 0u) << code;
        EXPECT_STREQ(osTypeName(code), p.name);
        EXPECT_EQ(osTypeOfName(osTypeName(code)), code) << p.name;
        EXPECT_EQ(distProfileNamed(p.name), &p);
    }
    for (const DistProfile& p : distProfiles()) EXPECT_EQ(&distProfile(p.code), &p) << p.name;
}

TEST(DistProfile, TheShortNamesAreThoseOfTheCommandLines) {
    const std::vector<std::string> want = {"rhel6", "rhel7", "rhel8", "rhel9", "sles11", "sles12", "ubuntu"};
    std::vector<std::string> got;
    for (const DistProfile& p : distProfiles()) got.push_back(p.name);
    EXPECT_EQ(got, want);
}

TEST(DistProfile, SystemsNotServedHaveNoNameAndTheOldestFacts) {
    for (int code : {static_cast<int>(OS_VMWARE), static_cast<int>(OS_XENSERVER), -1, 9, 1000}) {
        const DistProfile& p = distProfile(code);
        EXPECT_STREQ(osTypeName(code), "") << code;
        EXPECT_STREQ(p.name, "");
        EXPECT_EQ(p.repNaming, RepNaming::Older);
        EXPECT_EQ(p.nicNaming, NicNaming::EthNumber);
        EXPECT_FALSE(p.nmNetwork || p.nmDns || p.suseBonding || p.suseDhcpConfig || p.dnsIpv4Only);
    }
    for (const char* name : {"", "rhel5", "RHEL7", "ubuntu ", "sles", "vmware", "xenserver"}) {
        EXPECT_EQ(osTypeOfName(name), -1) << name;
        EXPECT_EQ(distProfileNamed(name), nullptr) << name;
    }
}

// Each fact the programs act on, and the systems where it holds.
TEST(DistProfile, FactsByDistribution) {
    struct Fact {
        const char* what;
        std::function<bool(const DistProfile&)> holds;
        std::vector<int> where;
    };
    const Fact facts[] = {
        {"Red Hat family", [](const DistProfile& p) { return p.redHat(); }, {OS_RHEL, OS_RHEL7, OS_RHEL8, OS_RHEL9}},
        {"SUSE family", [](const DistProfile& p) { return p.suse(); }, {OS_SUSE, OS_SUSE12}},
        {"Ubuntu family", [](const DistProfile& p) { return p.ubuntu(); }, {OS_UBUNTU}},
        {"entry N is ethN", [](const DistProfile& p) { return p.byEthNumber(); }, {OS_RHEL, OS_SUSE}},
        {"newer rep naming", [](const DistProfile& p) { return p.repNaming == RepNaming::Newer; },
         {OS_RHEL7, OS_RHEL8, OS_RHEL9, OS_SUSE12, OS_UBUNTU}},
        {"zone by clock file", [](const DistProfile& p) { return p.zoneMethod == ZoneMethod::ClockFile; },
         {OS_RHEL, OS_SUSE}},
        {"clock file key TIMEZONE=", [](const DistProfile& p) { return std::strcmp(p.clockZoneKey, "TIMEZONE=") == 0; },
         {OS_SUSE, OS_SUSE12}},
        {"clock file key ZONE=", [](const DistProfile& p) { return std::strcmp(p.clockZoneKey, "ZONE=") == 0; },
         {OS_RHEL, OS_RHEL7, OS_RHEL8, OS_RHEL9, OS_UBUNTU}},
        {"hook always in the unit", [](const DistProfile& p) { return p.bootHook == BootHook::SystemdUnit; },
         {OS_RHEL7, OS_RHEL8, OS_RHEL9, OS_SUSE12}},
        {"hook in the unit when systemd runs", [](const DistProfile& p) { return p.bootHook == BootHook::UnitWhenSystemd; },
         {OS_UBUNTU}},
        {"hook in /etc/rc.d/rc", [](const DistProfile& p) {
             return std::strcmp(p.rc.rcFile, "/etc/rc.d/rc") == 0 && std::strcmp(p.rc.rcBackup, "/etc/rc.d/rc.org") == 0;
         }, {OS_RHEL, OS_SUSE}},
        {"hook in /etc/vexagt-rc", [](const DistProfile& p) {
             return std::strcmp(p.rc.rcFile, "/etc/vexagt-rc") == 0 && std::strcmp(p.rc.rcBackup, "/etc/vexagt-rc.org") == 0;
         }, {OS_RHEL7, OS_RHEL8, OS_RHEL9, OS_SUSE12}},
        {"hook in /etc/rc.local", [](const DistProfile& p) {
             return std::strcmp(p.rc.rcFile, "/etc/rc.local") == 0 && std::strcmp(p.rc.rcBackup, "/etc/rc.local.org") == 0;
         }, {OS_UBUNTU}},
        {"unit after NetworkManager", [](const DistProfile& p) { return std::strcmp(p.hookUnit, "vexagt-rc-nm.service") == 0; },
         {OS_RHEL9}},
        {"plain unit", [](const DistProfile& p) { return std::strcmp(p.hookUnit, "vexagt-rc.service") == 0; },
         {OS_RHEL, OS_SUSE, OS_RHEL7, OS_RHEL8, OS_SUSE12, OS_UBUNTU}},
        {"SUSE DHCP configuration", [](const DistProfile& p) { return p.suseDhcpConfig; }, {OS_SUSE, OS_SUSE12}},
        {"DHCP configuration error tagged", [](const DistProfile& p) { return std::strcmp(p.dhcpConfigTag, "(SUSE12)") == 0; },
         {OS_SUSE12}},
        {"DNS writer IPv4 only", [](const DistProfile& p) { return p.dnsIpv4Only; }, {OS_SUSE12, OS_UBUNTU}},
        {"DNS through NetworkManager", [](const DistProfile& p) { return p.nmDns; }, {OS_RHEL8, OS_RHEL9}},
        {"network through NetworkManager", [](const DistProfile& p) { return p.nmNetwork; }, {OS_RHEL9}},
        {"SUSE bond inventory", [](const DistProfile& p) { return p.suseBonding; }, {OS_SUSE}},
        {"routes file", [](const DistProfile& p) { return p.routesFile; }, {OS_SUSE}},
    };
    for (const Fact& f : facts)
        for (int code : kServed) {
            const bool want = std::find(f.where.begin(), f.where.end(), code) != f.where.end();
            EXPECT_EQ(f.holds(distProfile(code)), want) << f.what << " on " << osTypeName(code);
        }
}

TEST(DistProfile, TheUnitRunsTheVexagtRcFile) {
    EXPECT_STREQ(kUnitRcFiles.rcFile, "/etc/vexagt-rc");
    EXPECT_STREQ(kUnitRcFiles.rcBackup, "/etc/vexagt-rc.org");
}
