#include "applier/config.h"
#include "applier/ifcfg.h"
#include "applier/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class IfcfgWriter : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ifcfg_testXXXXXX";
        dir_ = ::mkdtemp(tmpl);
        std::snprintf(gIfDir, sizeof gIfDir, "%s", dir_.c_str());
        clearSettings();
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string read(const std::string& name) {
        std::ifstream f(dir_ + "/" + name);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void staticEntry(int n, const char* addr) {
        std::strcpy(gIf[n].bootproto, "static");
        std::strcpy(gIf[n].ipaddr, addr);
        std::strcpy(gIf[n].mask, "255.255.255.0");
    }
    std::string dir_;
};

}  // namespace

TEST_F(IfcfgWriter, BondSlaveAndUnsetEntriesAreNotWritten) {
    staticEntry(0, "10.0.0.1");
    gIf[0].teamslave = 1;
    std::strcpy(gIf[1].bootproto, "dhcp");
    std::strcpy(gIf[3].hostname, "only-a-name");  // neither IPv4 nor IPv6 mode
    testing::internal::CaptureStdout();
    applyNetwork();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(dir_ + "/ifcfg-eth0"));
    EXPECT_FALSE(fs::exists(dir_ + "/ifcfg-eth3"));
    EXPECT_EQ(read("ifcfg-eth1"),
              "DEVICE=eth1\nONBOOT=yes\nTYPE=Ethernet\nBOOTPROTO=dhcp\nUSERCTL=no\nPEERDNS=no\nDHCP_HOSTNAME=\n");
    EXPECT_STREQ(gIf[1].network[0], "");
}

TEST_F(IfcfgWriter, ExtraAddressesGetAliasFilesAndTheirOwnNetworks) {
    staticEntry(2, "10.0.0.1");
    std::strcpy(gIf[2].ipaddr_mlt[0], "10.0.1.2");
    std::strcpy(gIf[2].mask_mlt[0], "255.255.0.0");
    std::strcpy(gIf[2].ipaddr_mlt[2], "10.0.0.9");  // after an empty slot: never reached
    testing::internal::CaptureStdout();
    applyNetwork();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read("ifcfg-eth2:0"),
              "DEVICE=eth2:0\nONBOOT=yes\nTYPE=Ethernet\nBOOTPROTO=static\nNETWORK=10.0.0.0\n"
              "BROADCAST=10.0.255.255\nIPADDR=10.0.1.2\nGATEWAY=\nNETMASK=255.255.0.0\n");
    EXPECT_FALSE(fs::exists(dir_ + "/ifcfg-eth2:1"));
    EXPECT_FALSE(fs::exists(dir_ + "/ifcfg-eth2:2"));
    EXPECT_STREQ(gIf[2].network[0], "10.0.0.0");
    EXPECT_STREQ(gIf[2].broadcast[1], "10.0.255.255");
    EXPECT_STREQ(gIf[2].network[3], "");
}
