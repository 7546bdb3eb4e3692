#include "cleaner/nicreset.h"

#include "cleaner/cleancfg.h"
#include "cleaner/cleanframe.h"
#include "cleaner/keyvalue.h"
#include "common/fileops.h"
#include "common/nicteam.h"
#include "common/writelog.h"
#include "sysutil/atomicfile.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

std::string redHatDhcpIfcfg(const std::string& nic) {
    return "DEVICE=" + nic + "\nTYPE=Ethernet\nBOOTPROTO=dhcp\nONBOOT=yes\nPEERDNS=no\n";
}

std::string suseDhcpIfcfg() {
    return "STARTMODE='auto'\nBOOTPROTO='dhcp'\nTYPE='Ethernet'\nUSERCONTROL='no'\n";
}

namespace {

constexpr const char* kSuseResolvKey = "DHCLIENT_MODIFY_RESOLV_CONF";

enum class OldFile { Missing, Off, On };

// Reads an ifcfg file up to the first line that switches it off
// (key `key`, value `word` or 'word', compared as they stand).
OldFile readOldFile(const std::string& path, const char* key, const char* word) {
    bool off = false;
    bool read = readKeyValueFile(path, kIfcfgLineMax, kIfcfgRules, [&](const KeyValueEntry& e) {
        if (sameText(e.key, key) && isWordOrQuoted(e.value, word)) off = true;
        return true;
    });
    if (!read) return OldFile::Missing;
    return off ? OldFile::Off : OldFile::On;
}

bool isBondSlave(int n) {
    for (int b = 0; b < kNicRecords && giAns_inf[b].name[0]; ++b)
        for (int s = 0; s < kNicSlaveSlots; ++s)
            if (giAns_inf[b].slaveNo[s] == n) return true;
    return false;
}

// Replaces the file whole; false when it cannot be written.
bool rewrite(const std::string& path, const std::string& content) {
    FileWriter w(path);
    if (!w.ok()) return false;
    w << content;
    return w.commit();
}

// Saves `from` as `to`, which takes the place of an earlier copy (or of a
// link standing there) whole; when the copy fails, the earlier one stays.
bool saveOver(const std::string& from, const std::string& to) {
    return sysutil::copyFile(from, to, sysutil::LinkPolicy::Replace);
}

void logEnd() { writeLog(gLogFp, "%s", gnEthX_dhcp_flg ? infoText(23) : infoText(28)); }

void removeRoutes(bool suse12) {
    std::string routes = std::string(gSUSEIfDir) + "/routes";
    std::string routesOrg = routes + ".org";
    if (!fileExists(routes)) return;
    bool saved = saveOver(routes, routesOrg);
    if (suse12)
        writeLog(gLogFp, saved ? "Backup %s/routes succeed on SUSE12" : "Backup %s/routes failed on SUSE12",
                 gSUSEIfDir);
    else if (!saved)
        writeLog(gLogFp, "%s", "backup routes file error!!");
    bool removed = ::unlink(routes.c_str()) == 0;
    if (!suse12) {
        if (!removed) abortApp("%s", "Delete routes file error!!");
        return;
    }
    if (!removed) abortApp("Delete %s/routes failed on SUSE12", gSUSEIfDir);
    writeLog(gLogFp, "Delete %s/routes succeed on SUSE12", gSUSEIfDir);
}

}  // namespace

void chgdhcp() {
    for (int n = 0; n <= 9; ++n) {
        char path[96];
        std::snprintf(path, sizeof path, "%s/ifcfg-eth%d", kRhIfcfgDir, n);
        if (readOldFile(path, "ONBOOT", "no") != OldFile::On) continue;
        if (isBondSlave(n)) continue;
        if (!rewrite(path, redHatDhcpIfcfg("eth" + std::to_string(n)))) abortApp("%s", errText(29));
        gnEthX_dhcp_flg = 1;
    }
    logEnd();
}

void RHEL7_chgdhcp() {
    NicInfo list[kNicRecords] = {};
    int code = 0;
    int ret = IPAddrShow_GetNicInf(list, kNicRecords, &code, NIC_CONFIGURED);
    if (ret != 0)
        abortApp("Aquire non-bond alse with ifcfg file NICs' information failed.(ReturnCode=%d)(ErrCode=%d)",
                 ret, code);
    for (int i = 0; i < kNicRecords && list[i].name[0]; ++i) {
        std::string path = std::string(kRhIfcfgDir) + "/ifcfg-" + list[i].name;
        if (readOldFile(path, "ONBOOT", "no") != OldFile::On) continue;
        if (!rewrite(path, redHatDhcpIfcfg(list[i].name))) abortApp("%s", errText(29));
        gnEthX_dhcp_flg = 1;
    }
    logEnd();
}

void SUSE_chgdhcp() {
    char files[kBondMaxNo][kSuseFileSize] = {};
    int ret = GetSUSENICFileList(files);
    if (ret < 0) {
        writeLog(gLogFp, "GetSUSENICFileList error(ErrCode=%d)", ret);
        abortApp("%s", errText(42));
    }
    for (int n = 0; n < kBondMaxNo; ++n) {
        if (!files[n][0]) continue;
        std::string path = std::string(gSUSEIfDir) + "/" + files[n];
        OldFile old = readOldFile(path, "STARTMODE", "off");
        if (old == OldFile::Missing) {
            writeLog(gLogFp, "%s", "open mac configure file error!!");
            continue;
        }
        if (old == OldFile::Off || isBondSlave(n)) continue;
        if (!rewrite(path, suseDhcpIfcfg())) abortApp("%s", errText(43));
        gnEthX_dhcp_flg = 1;
    }
    logEnd();
    removeRoutes(false);
}

void SUSE12_chgdhcp() {
    NicInfo list[kNicRecords] = {};
    int code = 0;
    int ret = IPAddrShow_GetNicInf(list, kNicRecords, &code, NIC_CONFIGURED);
    if (ret != 0)
        abortApp("Acquire non-bond ifcfg file NICs' infomation failed(ReturnCode=%d)(ErrCode=%d).", ret, code);
    for (int i = 0; i < kNicRecords && list[i].name[0]; ++i) {
        std::string path = std::string(gSUSEIfDir) + "/ifcfg-" + list[i].name;
        OldFile old = readOldFile(path, "STARTMODE", "off");
        if (old == OldFile::Missing) {
            writeLog(gLogFp, "open %s/ifcfg-%s for SUSE12 failed", gSUSEIfDir, list[i].name);
            continue;
        }
        if (old == OldFile::Off) continue;
        if (!rewrite(path, suseDhcpIfcfg())) abortApp("Open %s/ifcfg-%s for writing failed on SUSE12", gSUSEIfDir, list[i].name);
        gnEthX_dhcp_flg = 1;
    }
    removeRoutes(true);
}

int SUSE_changeDHCPconfig() {
    if (!fileExists(kSuseDhcp)) return 0;
    if (!saveOver(kSuseDhcp, kSuseDhcpOrg)) return -2;
    std::string old;
    if (!sysutil::readFile(kSuseDhcp, old)) return -3;
    std::string text;
    std::size_t pos = 0;
    while (pos < old.size()) {
        std::size_t nl = old.find('\n', pos);
        std::size_t end = nl == std::string::npos ? old.size() : nl + 1;
        if (old.compare(pos, std::strlen(kSuseResolvKey), kSuseResolvKey) != 0) text.append(old, pos, end - pos);
        pos = end;
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += std::string(kSuseResolvKey) + "=\"no\"\n";
    if (!rewrite(kSuseDhcp, text)) return -4;
    return 0;
}
