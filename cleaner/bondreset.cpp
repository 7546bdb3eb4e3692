#include "cleaner/bondreset.h"

#include "cleaner/cleancfg.h"
#include "cleaner/cleanframe.h"
#include "cleaner/keyvalue.h"
#include "cleaner/nicreset.h"
#include "common/fileops.h"
#include "common/writelog.h"

#include <vector>

std::string redHatDhcpBondIfcfg(const std::string& bond, const std::string* bondingOpts,
                                const std::string* uuid) {
    std::string out = "DEVICE=" + bond + "\nBOOTPROTO=dhcp\nONBOOT=yes\nPEERDNS=no\n";
    if (bondingOpts) out += "BONDING_OPTS=" + *bondingOpts + "\n";
    if (uuid) out += "UUID=" + *uuid + "\n";
    return out;
}

std::string suseDhcpBondIfcfg(const std::string& bond, const std::string* moduleOpts,
                              const std::string& slaveLines) {
    return "DEVICE='" + bond + "'\nBOOTPROTO='dhcp'\nSTARTMODE='auto'\nPEERDNS='no'\nUSERCONTROL='no'\n"
           "BONDING_MASTER='yes'\nBONDING_MODULE_OPTS=" + (moduleOpts ? *moduleOpts : kSuseDefaultBondOpts) +
           "\n" + slaveLines;
}

namespace {

bool rewrite(const std::string& path, const std::string& content) {
    FileWriter w(path);
    if (!w.ok()) return false;
    w << content;
    return w.commit();
}

void logEnd() { writeLog(gLogFp, "%s", gnVadpt_dhcp_flg ? infoText(24) : infoText(29)); }

// One Red Hat bond: its file read up to ONBOOT no, then rewritten.
void resetRedHatBond(const char* bond, bool keepUuid) {
    std::string path = std::string(kRhIfcfgDir) + "/ifcfg-" + bond;
    std::string opts, uuid;
    bool hasOpts = false, hasUuid = false, off = false;
    bool read = readKeyValueFile(path, kIfcfgLineMax, kIfcfgRules, [&](const KeyValueEntry& e) {
        if (sameText(e.key, "ONBOOT") && isWordOrQuoted(e.value, "no")) {
            off = true;
        } else if (sameText(e.key, "BONDING_OPTS")) {
            opts = e.value;
            hasOpts = true;
        } else if (keepUuid && sameText(e.key, "UUID")) {
            uuid = e.value;
            hasUuid = true;
        }
        return true;
    });
    if (!read) abortApp("%s", errText(31));
    if (off) return;  // switched off
    if (!rewrite(path, redHatDhcpBondIfcfg(bond, hasOpts ? &opts : nullptr, hasUuid ? &uuid : nullptr)))
        abortApp("%s", errText(31));
    gnVadpt_dhcp_flg = 1;
}

// One SUSE bond: whole file read; false when it is switched off.
// `unreadable` / `unwritable` end the run.
void resetSuseBond(const char* bond, const std::string& slaveLines, bool suse12) {
    std::string path = std::string(gSUSEIfDir) + "/ifcfg-" + bond;
    std::string opts;
    bool hasOpts = false, off = false;
    bool read = readKeyValueFile(path, kIfcfgLineMax, kIfcfgRules, [&](const KeyValueEntry& e) {
        if (sameText(e.key, "BONDING_MODULE_OPTS")) {
            opts = e.value;
            hasOpts = true;
        } else if (sameText(e.key, "STARTMODE") && isWordOrQuoted(e.value, "off")) {
            off = true;
        }
        return true;
    });
    if (!read) {
        if (suse12) abortApp("Open to read %s/ifcfg-%s failed.", gSUSEIfDir, bond);
        abortApp("%s", errText(45));
    }
    if (off) return;
    if (!rewrite(path, suseDhcpBondIfcfg(bond, hasOpts ? &opts : nullptr, slaveLines))) {
        if (suse12) abortApp("Open to write %s/ifcfg-%s failed.", gSUSEIfDir, bond);
        abortApp("%s", errText(46));
    }
    gnVadpt_dhcp_flg = 1;
}

}  // namespace

void chgdhcp_vadapt() {
    for (int b = 0; b < kNicRecords && giAns_inf[b].name[0]; ++b) resetRedHatBond(giAns_inf[b].name, false);
    logEnd();
}

void RHEL7_chgdhcp_vadapt() {
    NicInfo bonds[kNicRecords] = {};
    int code = 0;
    int ret = IPAddrShow_GetNicInf(bonds, kNicRecords, &code, NIC_FILTER_BONDS);
    if (ret != 0)
        abortApp("Aquire bond-master NICs' information failed.(ReturnCode=%d)(ErrCode=%d)", ret, code);
    for (int b = 0; b < kNicRecords && bonds[b].name[0]; ++b) resetRedHatBond(bonds[b].name, true);
    logEnd();
}

void SUSE_chgdhcp_vadapt() {
    for (int b = 0; b < kNicRecords && giAns_inf[b].name[0]; ++b) {
        std::string slaves;
        for (int s = 0; s < kNicSlaveSlots && giAns_inf[b].slaveNo[s] >= 0; ++s)
            slaves += "BONDING_SLAVE_" + std::to_string(s) + "=eth" + std::to_string(giAns_inf[b].slaveNo[s]) + "\n";
        resetSuseBond(giAns_inf[b].name, slaves, false);
    }
    logEnd();
}

void SUSE12_chgdhcp_vadapt() {
    NicInfo bonds[kNicRecords] = {};
    int code = 0;
    int ret = IPAddrShow_GetNicInf(bonds, kNicRecords, &code, NIC_FILTER_BONDS);
    if (ret != 0)
        abortApp("Acquire bond-mater NICs' information for SUSE12 failed.(ReturnCode=%d)(ErrCode=%d)", ret, code);
    for (int b = 0; b < kNicRecords && bonds[b].name[0]; ++b) {
        std::string slaves;
        for (int s = 0; s < kNicSlaveSlots && bonds[b].slaveName[s][0]; ++s)
            slaves += "BONDING_SLAVE_" + std::to_string(s) + "=" + bonds[b].slaveName[s] + "\n";
        resetSuseBond(bonds[b].name, slaves, true);
    }
    writeLog(gLogFp, "%s",
             gnVadpt_dhcp_flg ? "chang bonding network to dhcp mode success." : "no need chang bonding network to dhcp mode.");
}
