#include "applier/bond.h"

#include "applier/config.h"
#include "applier/frame.h"
#include "applier/runresult.h"
#include "common/kvreader.h"
#include "common/writelog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

bool inRange(int n) { return n >= 0 && n < kIfEntries; }

bool contains(const std::vector<std::string>& keys, const std::string& k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

}  // namespace

int bondPositions(const InterfaceSettings& e) {
    int n = 1;
    while (n < kAddrSlots && ipv4Addr(e, n)[0]) ++n;
    return n;
}

void setiAnsFlag() {
    clearBondTable();
    int code = 0;
    if (get_NicTeamInf(giAns_inf, kNicRecords, &code) < 0) abortApp("%s(ErrCode=%d)", errText(35), code);
    for (const NicInfo& b : giAns_inf) {
        if (!b.name[0]) break;
        auto mark = [](int n) {
            if (inRange(n) && hasSettings(gIf[n])) gIf[n].teamslave = 1;
        };
        mark(b.auxNo[0]);
        mark(b.auxNo[1]);
        for (int n : b.slaveNo) {
            if (n < 0) break;
            mark(n);
        }
    }
    writeLog(gLogFp, "%s", infoText(26));
}

const InterfaceSettings* settingsBySlaveNo(const NicInfo& bond, bool withAux, bool ipv4Only) {
    std::vector<int> order;
    if (withAux) order = {bond.auxNo[0], bond.auxNo[1]};
    order.insert(order.end(), std::begin(bond.slaveNo), std::end(bond.slaveNo));
    for (int n : order) {
        if (!inRange(n)) continue;
        const InterfaceSettings& e = gIf[n];
        if (ipv4Only ? e.bootproto[0] != '\0' : hasSettings(e)) return &e;
    }
    return nullptr;
}

InterfaceSettings* settingsByDevname(const char* name) {
    for (InterfaceSettings& e : gIf)
        if (hasSettings(e) && std::strncmp(e.devname, name, kNicNameSize) == 0) return &e;
    return nullptr;
}

const InterfaceSettings* settingsBySlaveName(const NicInfo& bond) {
    for (const auto& slave : bond.slaveName) {
        if (!slave[0]) break;
        if (const InterfaceSettings* e = settingsByDevname(slave)) return e;
    }
    return nullptr;
}

void forEachBondBySlaveName(const char* listFailure,
                            const std::function<void(const NicInfo&, const InterfaceSettings&)>& apply) {
    NicInfo bonds[kNicRecords] {};
    int err = 0;
    int ret = IPAddrShow_GetNicInf(bonds, kNicRecords, &err, NIC_FILTER_BONDS);
    if (ret != 0) abortApp("%s(ReturnCode=%d)(ErrCode=%d)", listFailure, ret, err);
    for (const NicInfo& b : bonds) {
        if (!b.name[0]) break;
        if (const InterfaceSettings* e = settingsBySlaveName(b)) apply(b, *e);
    }
}

void forEachNicByName(const NicInfo (&nics)[kNicRecords],
                      const std::function<void(const NicInfo&, InterfaceSettings&)>& apply) {
    for (int q = 0; q < kNicRecords && nics[q].name[0]; ++q)
        if (InterfaceSettings* e = settingsByDevname(nics[q].name)) apply(nics[q], *e);
}

void forEachPlainNicByName(const std::function<void(int ret, int err)>& listFailed,
                           const std::function<void(const NicInfo&, InterfaceSettings&)>& apply) {
    NicInfo nics[kNicRecords] {};
    int err = 0;
    int ret = IPAddrShow_GetNicInf(nics, kNicRecords, &err, NIC_FILTER_PLAIN);
    if (ret != 0) {
        listFailed(ret, err);
        return;
    }
    forEachNicByName(nics, apply);
}

const std::string* OldValues::get(const std::string& upperKey) const {
    auto it = values.find(upperKey);
    return it == values.end() ? nullptr : &it->second;
}

OldFile readOldValues(const std::string& path, const std::vector<std::string>& lastWins,
                      const std::vector<std::string>& firstWins, OldValues& out) {
    out.values.clear();
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return OldFile::Missing;
    // Keys and values as they stand, an empty value kept; the pieces that
    // carry on a long line hold no key.
    constexpr KeyValueRules kBondFileRules {false, false, true};
    OldFile result = OldFile::Read;
    readKeyValues(f, kBondFileLineMax, kBondFileRules, [&](const KeyValueEntry& e) {
        const std::string key = upper(e.key);
        const bool last = contains(lastWins, key);
        if (!last && !contains(firstWins, key)) return true;
        // A value cut at the line limit is never carried over as if whole
        // (a line of exactly the limit has only its newline left).
        if (!e.newline) {
            int c = std::fgetc(f);
            if (c != EOF) std::ungetc(c, f);
            if (c != EOF && c != '\n') {
                result = OldFile::LineTooLong;
                return false;
            }
        }
        if (last || !out.values.count(key)) out.values[key] = e.value;
        return true;
    });
    std::fclose(f);
    if (result != OldFile::Read) out.values.clear();
    return result;
}

void logLineTooLong(const char* writer, const std::string& path, const InterfaceSettings& e) {
    writeLog(gLogFp, "%s:%s holds a line longer than %zu characters; the bond is left as it was.", writer,
             path.c_str(), kBondFileLineMax);
    failEntryNetwork(e, "writing " + path + ": it holds a line longer than " + std::to_string(kBondFileLineMax) +
                            " characters");
}
