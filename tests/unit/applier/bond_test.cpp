#include "applier/bond.h"
#include "applier/settings.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class OldFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("bond_test." + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string put(const std::string& text) {
        const std::string p = (dir_ / "ifcfg-bond0").string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    fs::path dir_;
};

NicInfo bond(std::initializer_list<int> slaves, int aux0 = -1, int aux1 = -1) {
    NicInfo b;
    std::memset(&b, 0xFF, sizeof b);
    std::memset(b.name, 0, sizeof b.name);
    std::snprintf(b.name, sizeof b.name, "bond0");
    b.auxNo[0] = aux0;
    b.auxNo[1] = aux1;
    int i = 0;
    for (int s : slaves) b.slaveNo[i++] = s;
    return b;
}

}  // namespace

TEST_F(OldFileTest, KeysIgnoreCaseValuesStayAsTheyStand) {
    OldValues v;
    const std::string p = put("DEVICE=bond0\nonboot=yes\nONBOOT=no\nBonding_Opts=\"mode=1 miimon=100\"\n"
                              "BONDING_OPTS='mode=4' # last\nUUID=1=2\n ONBOOT=x\nNOEQUALS\nUUID=last");
    ASSERT_EQ(readOldValues(p, {"BONDING_OPTS", "UUID"}, {"ONBOOT"}, v), OldFile::Read);
    EXPECT_EQ(*v.get("ONBOOT"), "yes");                      // first line wins
    EXPECT_EQ(*v.get("BONDING_OPTS"), "'mode=4' # last");    // last line wins, as written
    EXPECT_EQ(*v.get("UUID"), "last");                       // a last line without newline counts
    EXPECT_EQ(v.get("DEVICE"), nullptr);                     // not asked for
}

TEST_F(OldFileTest, MissingKeyAndMissingFile) {
    OldValues v;
    EXPECT_EQ(readOldValues(put("BONDING_OPTS=\n"), {"BONDING_OPTS", "UUID"}, {"ONBOOT"}, v), OldFile::Read);
    ASSERT_NE(v.get("BONDING_OPTS"), nullptr);
    EXPECT_EQ(*v.get("BONDING_OPTS"), "");
    EXPECT_EQ(v.get("ONBOOT"), nullptr);
    EXPECT_EQ(readOldValues((dir_ / "none").string(), {"UUID"}, {}, v), OldFile::Missing);
}

TEST_F(OldFileTest, LineLimit) {
    OldValues v;
    const std::string head = "BONDING_OPTS=";
    // A line of exactly the limit is whole.
    std::string fits = head + std::string(kBondFileLineMax - head.size(), 'a');
    ASSERT_EQ(readOldValues(put(fits + "\nONBOOT=yes\n"), {"BONDING_OPTS"}, {"ONBOOT"}, v), OldFile::Read);
    EXPECT_EQ(*v.get("BONDING_OPTS"), fits.substr(head.size()));
    EXPECT_EQ(*v.get("ONBOOT"), "yes");
    // One more character: the value would be cut, so nothing is carried.
    ASSERT_EQ(readOldValues(put(fits + "b\nONBOOT=yes\n"), {"BONDING_OPTS"}, {"ONBOOT"}, v), OldFile::LineTooLong);
    EXPECT_TRUE(v.values.empty());
    // A long line of another key does not matter, and its rest is no line.
    std::string other = "NAME=" + std::string(kBondFileLineMax, 'x') + "ONBOOT=no\nONBOOT=yes\n";
    ASSERT_EQ(readOldValues(put(other), {}, {"ONBOOT"}, v), OldFile::Read);
    EXPECT_EQ(*v.get("ONBOOT"), "yes");
}

TEST(BondSettings, ChoiceBySlaveNumber) {
    clearSettings();
    std::snprintf(gIf[2].dhcp_ipv6, sizeof gIf[2].dhcp_ipv6, "static");
    std::snprintf(gIf[4].bootproto, sizeof gIf[4].bootproto, "dhcp");
    std::snprintf(gIf[5].bootproto, sizeof gIf[5].bootproto, "static");
    // Out-of-range numbers are skipped, the walk goes on past them.
    EXPECT_EQ(settingsBySlaveNo(bond({12, 1, -7, 2, 4}), true, false), &gIf[2]);
    // IPv6 alone does not count where only IPv4 modes do.
    EXPECT_EQ(settingsBySlaveNo(bond({1, 2, 4}), false, true), &gIf[4]);
    // auxNo comes first when asked for.
    EXPECT_EQ(settingsBySlaveNo(bond({4}, 5), true, false), &gIf[5]);
    EXPECT_EQ(settingsBySlaveNo(bond({4}, 5), false, false), &gIf[4]);
    EXPECT_EQ(settingsBySlaveNo(bond({0, 1, 3}), true, false), nullptr);
}

TEST(BondSettings, ChoiceBySlaveName) {
    clearSettings();
    std::snprintf(gIf[0].devname, sizeof gIf[0].devname, "ens3");
    std::snprintf(gIf[1].devname, sizeof gIf[1].devname, "ens4");
    std::snprintf(gIf[1].bootproto, sizeof gIf[1].bootproto, "dhcp");
    std::snprintf(gIf[3].devname, sizeof gIf[3].devname, "ens4");
    std::snprintf(gIf[3].bootproto, sizeof gIf[3].bootproto, "static");
    NicInfo b {};
    std::snprintf(b.slaveName[0], kNicNameSize, "ens3");
    std::snprintf(b.slaveName[1], kNicNameSize, "ens4");
    EXPECT_EQ(settingsBySlaveName(b), &gIf[1]);   // ens3 has none; the first entry of ens4
    b.slaveName[0][0] = '\0';                        // the list ends at the first empty name
    EXPECT_EQ(settingsBySlaveName(b), nullptr);
}

TEST(BondSettings, Positions) {
    clearSettings();
    InterfaceSettings& e = gIf[0];
    EXPECT_EQ(bondPositions(e), 1);
    std::snprintf(e.ipaddr_mlt[0], kAddrSize, "10.0.0.2");
    std::snprintf(e.ipaddr_mlt[2], kAddrSize, "10.0.0.4");
    EXPECT_EQ(bondPositions(e), 2);   // stops at the first empty extra address
    std::snprintf(e.ipaddr_mlt[1], kAddrSize, "10.0.0.3");
    EXPECT_EQ(bondPositions(e), 4);
}

TEST(NicWalk, EachListedNicWithTheFirstEntryOfItsName) {
    clearSettings();
    auto set = [](int n, const char* dev, const char* v4, const char* v6) {
        std::snprintf(gIf[n].devname, sizeof gIf[n].devname, "%s", dev);
        std::snprintf(gIf[n].bootproto, sizeof gIf[n].bootproto, "%s", v4);
        std::snprintf(gIf[n].dhcp_ipv6, sizeof gIf[n].dhcp_ipv6, "%s", v6);
    };
    set(0, "ens3", "", "");          // no settings: not mapped
    set(1, "ens5", "", "radvd");     // IPv6 alone is settings enough
    set(2, "ens4", "dhcp", "");
    set(3, "ens4", "static", "");    // a second entry of the same name is never reached
    set(4, "ens3x", "dhcp", "");     // names are compared whole
    NicInfo nics[kNicRecords] {};
    int i = 0;
    for (const char* name : {"ens3", "ens4", "ens5", "", "ens3x"})
        std::snprintf(nics[i++].name, kNicNameSize, "%s", name);
    std::vector<std::string> seen;
    forEachNicByName(nics, [&](const NicInfo& nic, InterfaceSettings& e) {
        seen.push_back(std::string(nic.name) + "=" + std::to_string(&e - gIf));
    });
    // The list ends at its first unnamed record: ens3x is never walked.
    EXPECT_EQ(seen, (std::vector<std::string> {"ens4=2", "ens5=1"}));
}
