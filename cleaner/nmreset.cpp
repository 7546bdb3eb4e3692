#include "cleaner/nmreset.h"

#include "cleaner/bondreset.h"
#include "cleaner/cleancfg.h"
#include "cleaner/cleanframe.h"
#include "cleaner/keyvalue.h"
#include "cleaner/nicreset.h"
#include "common/basedir.h"
#include "common/fileops.h"
#include "common/kvreader.h"
#include "common/nicinfo.h"
#include "common/writelog.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>

namespace {

bool rewrite(const std::string& path, const std::string& content) {
    FileWriter w(path);
    if (!w.ok()) return false;
    w << content;
    return w.commit();
}

}  // namespace

OldConnection readNicConnection(const std::vector<std::string>& lines, int kind) {
    OldConnection old;
    std::string k, v;
    for (const auto& line : lines) {
        if (!splitTrimmed(line, k, v)) continue;
        if (kind == kConnKeyfile) {
            if (sameText(k, "autoconnect") && sameText(v, "false")) {
                old.off = true;
                return old;
            }
            if (sameText(k, "id")) {
                old.id = v;
                old.hasId = true;
            } else if (sameText(k, "mac-address")) {
                old.mac = v;
                old.hasMac = true;
            }
        } else if (sameText(k, "ONBOOT") && isWordOrQuoted(v, "no")) {
            old.off = true;
            return old;
        }
    }
    return old;
}

OldConnection readBondKeyfile(const std::vector<std::string>& lines) {
    OldConnection old;
    std::string k, v;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        if (sameText(stripBlanks(lines[i]), "[bond]")) {
            // The section's lines are kept as they are (trimmed); the line
            // that ends it is read like any other.
            while (i + 1 < lines.size() && (lines[i + 1].empty() || lines[i + 1][0] != '[')) {
                std::string opt = stripBlanks(lines[++i]);
                if (!opt.empty()) old.bondSection += opt + "\n";
            }
            continue;
        }
        if (!splitTrimmed(lines[i], k, v)) continue;
        if (sameText(k, "autoconnect") && sameText(v, "false")) {
            old.off = true;
            return old;
        }
        if (sameText(k, "uuid")) {
            old.uuid = v;
            old.hasUuid = true;
        } else if (sameText(k, "id")) {
            old.id = v;
            old.hasId = true;
        }
    }
    return old;
}

OldConnection readBondIfcfg(const std::vector<std::string>& lines) {
    OldConnection old;
    std::string k, v;
    for (const auto& line : lines) {
        if (!splitTrimmed(line, k, v)) continue;
        if (sameText(k, "ONBOOT") && isWordOrQuoted(v, "no")) {
            old.off = true;
            return old;
        }
        if (sameText(k, "BONDING_OPTS")) {
            old.bondingOpts = v;
            old.hasBondingOpts = true;
        } else if (sameText(k, "UUID")) {
            old.uuid = v;
            old.hasUuid = true;
        }
    }
    return old;
}

std::string nicDhcpKeyfile(const OldConnection& old, const std::string& nic) {
    std::string out = "[connection]\nid=" + old.id + "\ntype=ethernet\ninterface-name=" + nic + "\n[ethernet]\n";
    if (old.hasMac) out += "mac-address=" + old.mac + "\n";
    return out + "[ipv4]\nmethod=auto\n[proxy]\n";
}

std::string bondDhcpKeyfile(const OldConnection& old, const std::string& bond) {
    std::string out = "[connection]\n";
    if (old.hasId) out += "id=" + old.id + "\n";
    if (old.hasUuid) out += "uuid=" + old.uuid + "\n";
    out += "type=bond\ninterface-name=" + bond + "\n[bond]\n" + old.bondSection;
    return out + "[ipv4]\nmethod=auto\n[proxy]\n";
}

void writeConnectionFile(const char* filePath, int kind, const char* nicName) {
    if (!filePath) {
        writeLog(gLogFp, "%s", "Parameter filePath is NULL.");
        return;
    }
    if (!nicName) {
        writeLog(gLogFp, "%s", "Parameter vadaptName is NULL.");
        return;
    }
    std::vector<std::string> lines;
    if (!readLines(filePath, kProfileLineLimit, lines)) {
        writeLog(gLogFp, "Read %s file failed.", filePath);
        return;
    }
    writeLog(gLogFp, "Read %s file.", filePath);
    if (kind != kConnKeyfile && kind != kConnIfcfg) {
        std::string k, v;
        for (const auto& line : lines) {
            if (splitTrimmed(line, k, v)) {
                writeLog(gLogFp, "The connectionFlag (%d) is invalid.", kind);
                abortApp("%s", "Updating of connection file failed.");
            }
        }
    }
    OldConnection old = readNicConnection(lines, kind);
    if (old.off) {
        writeLog(gLogFp, "%s", kind == kConnKeyfile ? "autoconnect : false" : "ONBOOT : no");
        writeLog(gLogFp, "%s", "Set DHCP was not executed.");
        return;
    }
    std::string content = kind == kConnKeyfile ? nicDhcpKeyfile(old, nicName) : redHatDhcpIfcfg(nicName);
    writeLog(gLogFp, "Write %s file.", filePath);
    if (!rewrite(filePath, content)) {
        writeLog(gLogFp, "Write %s file failed.", filePath);
        abortApp("%s", "Updating of connection file failed.");
    }
    gnEthX_dhcp_flg = 1;
}

void RHEL9_chgdhcp() {
    NicInfo list[kNicRecords] = {};
    int code = 0;
    int ret = IPAddrShow_GetNicInf(list, kNicRecords, &code, NIC_CONFIGURED);
    if (ret != 0)
        abortApp("Aquire non-bond with nmconnection/ifcfg file NICs' information failed.(ReturnCode=%d)(ErrCode=%d)",
                 ret, code);
    char lst[kBaseDirSize + 64];
    deviceListPath(lst, sizeof lst);
    std::vector<std::string> lines;
    if (!readLines(lst, kProfileLineLimit, lines)) abortApp("Read %s file failed.", lst);
    for (int i = 0; i < kNicRecords && list[i].name[0]; ++i) {
        writeLog(gLogFp, "NIC%d : %s.", i, list[i].name);
        bool found = false;
        int kind = 0;
        for (const auto& line : lines) {
            if (!line.empty() && line[0] == '[') {
                if (found) break;
                std::string name;
                for (char c : line)
                    if (c != '[' && c != ']') name += c;
                if (sameText(name, list[i].name)) {
                    found = true;
                    writeLog(gLogFp, "%s", "Found NIC from networkdevice.lst file.");
                }
                continue;
            }
            if (!found) continue;
            if (sameText(line, "#nmconnection"))
                kind = kConnKeyfile;
            else if (sameText(line, "#ifcfg"))
                kind = kConnIfcfg;
            else if (!line.empty() && fileExists(line))
                writeConnectionFile(line.c_str(), kind, list[i].name);
        }
    }
    writeLog(gLogFp, "%s", gnEthX_dhcp_flg ? infoText(23) : infoText(28));
}

void findBondConnectionFile(const char* bondName, std::string* path) {
    if (!bondName) {
        writeLog(gLogFp, "%s", "Parameter vadaptName is NULL.");
        return;
    }
    if (!path) {
        writeLog(gLogFp, "%s", "Parameter networkFile is NULL.");
        return;
    }
    path->clear();
    std::error_code ec;
    std::vector<std::string> profiles;
    for (const auto& e : std::filesystem::directory_iterator(gNMConnectionDir, ec)) {
        std::string p = e.path().string();
        if (p.size() > 13 && p.compare(p.size() - 13, 13, ".nmconnection") == 0) profiles.push_back(p);
    }
    std::sort(profiles.begin(), profiles.end());
    for (const auto& p : profiles) {
        std::vector<std::string> lines;
        if (!readLines(p, kProfileLineLimit, lines)) continue;
        std::string k, v;
        for (const auto& line : lines) {
            if (!splitTrimmed(line, k, v) || !sameText(k, "interface-name")) continue;
            if (sameText(v, bondName)) {
                *path = p;
                return;
            }
            break;
        }
    }
}

namespace {

// The checks and the read both bond writers share; false: nothing to write.
bool readBondFile(const char* path, const char* bondName, std::vector<std::string>& lines) {
    if (!path) {
        writeLog(gLogFp, "%s", "Parameter networkFile is NULL.");
        return false;
    }
    if (!bondName) {
        writeLog(gLogFp, "%s", "Parameter vadaptName is NULL.");
        return false;
    }
    if (!readLines(path, kProfileLineLimit, lines)) {
        writeLog(gLogFp, "Read %s file failed.", path);
        return false;
    }
    writeLog(gLogFp, "Read %s file.", path);
    return true;
}

}  // namespace

void writeNMConnectionFile_vadapt(const char* path, const char* bondName) {
    std::vector<std::string> lines;
    if (!readBondFile(path, bondName, lines)) return;
    OldConnection old = readBondKeyfile(lines);
    if (old.off) {
        writeLog(gLogFp, "%s", "autoconnect : false");
        writeLog(gLogFp, "%s", "Set DHCP was not executed.");
        return;
    }
    writeLog(gLogFp, "Write %s file.", path);
    if (!rewrite(path, bondDhcpKeyfile(old, bondName))) {
        writeLog(gLogFp, "Write %s file failed.", path);
        abortApp("%s", "Updating of a nmconnection file failed.");
    }
    gnVadpt_dhcp_flg = 1;
}

void writeIfcfgFile_vadapt(const char* path, const char* bondName) {
    std::vector<std::string> lines;
    if (!readBondFile(path, bondName, lines)) return;
    OldConnection old = readBondIfcfg(lines);
    if (old.off) {
        writeLog(gLogFp, "%s", "ONBOOT : no");
        writeLog(gLogFp, "%s", "Set DHCP was not executed.");
        return;
    }
    writeLog(gLogFp, "Write %s file.", path);
    if (!rewrite(path, redHatDhcpBondIfcfg(bondName, old.hasBondingOpts ? &old.bondingOpts : nullptr,
                                           old.hasUuid ? &old.uuid : nullptr))) {
        writeLog(gLogFp, "Write %s file failed.", path);
        abortApp("%s", errText(31));
    }
    gnVadpt_dhcp_flg = 1;
}

void RHEL9_chgdhcp_vadapt() {
    NicInfo bonds[kNicRecords] = {};
    int code = 0;
    int ret = IPAddrShow_GetNicInf(bonds, kNicRecords, &code, NIC_FILTER_BONDS);
    if (ret != 0)
        abortApp("Aquire bond-master NICs' information failed.(ReturnCode=%d)(ErrCode=%d)", ret, code);
    for (int i = 0; i < kNicRecords && bonds[i].name[0]; ++i) {
        const char* bond = bonds[i].name;
        writeLog(gLogFp, "Bond NIC%d : %s.", i, bond);
        std::string keyfile;
        findBondConnectionFile(bond, &keyfile);
        if (!keyfile.empty() && fileExists(keyfile)) {
            writeNMConnectionFile_vadapt(keyfile.c_str(), bond);
            continue;
        }
        std::string ifcfg = std::string(kRhIfcfgDir) + "/ifcfg-" + bond;
        if (!fileExists(ifcfg)) {
            writeLog(gLogFp, "Find bond %s connection file failed.", bond);
            abortApp("%s", "Updating of a nmconnection or ifcfg file failed.");
        }
        writeIfcfgFile_vadapt(ifcfg.c_str(), bond);
    }
    writeLog(gLogFp, "%s", gnVadpt_dhcp_flg ? infoText(24) : infoText(29));
}
