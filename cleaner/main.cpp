// MorwickClean: turns a master system into a neutral template before its
// image is captured, and plants the boot hook that starts Morwick on every
// machine made from the image.
#include "cleaner/agentsteps.h"
#include "cleaner/bondreset.h"
#include "cleaner/cleancfg.h"
#include "cleaner/cleanframe.h"
#include "cleaner/hosts.h"
#include "cleaner/nicreset.h"
#include "cleaner/nmreset.h"
#include "cleaner/prevrun.h"
#include "cleaner/rchook.h"
#include "cleaner/systemdhook.h"
#include "cleaner/ubuntureset.h"
#include "common/basedir.h"
#include "common/distprofile.h"
#include "common/nicteam.h"
#include "common/ostype.h"
#include "common/writelog.h"
#include "sysutil/version.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kUsageStatus = 255;
constexpr const char* kUsage =
    "usage: MorwickClean (no arguments; run it on the master system just before its image is captured)\n";

struct Resetters {
    void (*nic)();
    void (*bond)();
    bool bondInventory;   // the resetters work on the bond inventory read before them
};

// The resetters of an OS type; false for a type the cleaner does not serve.
bool resettersFor(int osType, Resetters& r) {
    switch (osType) {
    case OS_RHEL: r = {chgdhcp, chgdhcp_vadapt, true}; return true;
    case OS_SUSE: r = {SUSE_chgdhcp, SUSE_chgdhcp_vadapt, true}; return true;
    case OS_RHEL7:
    case OS_RHEL8: r = {RHEL7_chgdhcp, RHEL7_chgdhcp_vadapt, false}; return true;
    case OS_SUSE12: r = {SUSE12_chgdhcp, SUSE12_chgdhcp_vadapt, false}; return true;
    case OS_UBUNTU: r = {UBUNTU_chgdhcp, nullptr, false}; return true;
    case OS_RHEL9: r = {RHEL9_chgdhcp, RHEL9_chgdhcp_vadapt, false}; return true;
    default: return false;
    }
}

}  // namespace

int main(int argc, char**) {
    // Any argument is a mistake (an operator asking for help): the master
    // system is left exactly as it is.
    if (argc > 1) {
        std::fputs(kUsage, stderr);
        std::fputs(sysutil::versionLine("MorwickClean").c_str(), stderr);
        return kUsageStatus;
    }
    useFrame(kCleanFrame);
    gnEthX_dhcp_flg = 0;
    gnVadpt_dhcp_flg = 0;
    clearBondTable();
    determineFilepath();
    gOsType = GetOsType();

    const DistProfile& dist = distProfile(gOsType);

    Resetters reset {};
    if (!resettersFor(gOsType, reset)) abortApp("%s", "QPX don't support this OS!!");
    if (dist.suseDhcpConfig) {
        int ret = SUSE_changeDHCPconfig();
        if (ret < 0) abortApp("SUSE_changeDHCPconfig error%s(ErrCode=%d)", dist.dhcpConfigTag, ret);
    }

    getProperties();
    openLog();
    removePreviousRun();
    bool unitHook = unitHookFor(dist);
    if (unitHook) installSystemdHook(dist);

    // A hook run by the unit lives in /etc/vexagt-rc, as on every systemd type.
    RcFiles rc = unitHook ? kUnitRcFiles : dist.rc;
    backupRc(rc.rcFile, rc.rcBackup);
    writeLog(gLogFp, "%s", infoText(6));

    saveAgentInfo();
    removeDhcpCaches();

    if (reset.bondInventory) {
        int code = 0;
        if (get_NicTeamInf(giAns_inf, kNicRecords, &code) < 0) abortApp("%s(ErrCode=%d)", errText(35), code);
    }
    reset.nic();
    writeLog(gLogFp, "%s", "Changing of dhcp ended.");
    if (reset.bond) {
        reset.bond();
        writeLog(gLogFp, "%s", "Changing of dhcp(bond) ended.");
    }
    if (gnEthX_dhcp_flg == 0 && gnVadpt_dhcp_flg == 0)
        abortApp("%s,gnEthX_dhcp_flg=%d,gnVadpt_dhcp_flg=%d.", errText(33), gnEthX_dhcp_flg, gnVadpt_dhcp_flg);

    if (define_version == 0) delHostname();
    removeVersionScript();
    runUninstaller();
    removeUdevNetRules();
    appendRc(rc.rcFile, rc.rcBackup);
    finalize(0);
}
