#include "applier/config.h"

#include "applier/frame.h"
#include "common/basedir.h"
#include "common/textutil.h"
#include "sysutil/linereader.h"

#include <cstdlib>
#include <cstring>
#include <string>

char gCfgFile[kCfgNameSize];
char gLogDir[kCfgValueSize];
char gEtcDir[kCfgValueSize];
char gBinDir[kCfgValueSize];
char gNetworkDir[kCfgValueSize];
char gNetworkDir2[kCfgValueSize];
char gIfDir[kCfgValueSize];
char gSUSEIfDir[kCfgValueSize];
char gUbuntuNetCfg[kCfgValueSize];
char gInfo[kInfoSlots][kCfgValueSize];
char gErr[kErrSlots][kCfgValueSize];

const char* infoText(int n) { return n >= 0 && n < kInfoSlots ? gInfo[n] : ""; }
const char* errText(int n) { return n >= 0 && n < kErrSlots ? gErr[n] : ""; }

const char* cfgErrorText(CfgError e) {
    switch (e) {
        case CfgError::DataLength: return "morwick.cfg data length error";
        case CfgError::LogdirLength: return "morwick.cfg logdir length error";
        case CfgError::EtcdirLength: return "morwick.cfg etcdir length error";
        case CfgError::BindirLength: return "morwick.cfg bindir length error";
        case CfgError::None: break;
    }
    return "";
}

namespace {

struct Setting {
    const char* key;
    char* slot;
};

const Setting kSettings[] = {
    {"logdir", gLogDir},           {"etcdir", gEtcDir},       {"bindir", gBinDir},
    {"network_dir", gNetworkDir},  {"network_dir2", gNetworkDir2},
    {"if_dir", gIfDir},            {"suse_if_dir", gSUSEIfDir}, {"ubuntu_net_cfg", gUbuntuNetCfg},
};

// "info13" -> 13 (digits only, no sign, no leading zero); -1 otherwise.
int messageNumber(const std::string& key, const char* prefix, int slots) {
    std::size_t pl = std::strlen(prefix);
    if (key.size() <= pl || key.compare(0, pl, prefix) != 0) return -1;
    std::string digits = key.substr(pl);
    if (digits.size() > 2 || (digits.size() > 1 && digits[0] == '0')) return -1;
    for (char c : digits)
        if (c < '0' || c > '9') return -1;
    int n = std::atoi(digits.c_str());
    return n < slots ? n : -1;
}

void store(char* slot, const std::string& value) {
    std::memcpy(slot, value.data(), value.size());
    slot[value.size()] = '\0';
}

void clearAll() {
    for (const auto& s : kSettings) s.slot[0] = '\0';
    std::memset(gInfo, 0, sizeof gInfo);
    std::memset(gErr, 0, sizeof gErr);
}

// The first "$QPXHOSTDIR" becomes the base directory; false when the result
// would not fit its field.
bool expand(char* slot, const char* baseDir) {
    if (!slot[0] || !baseDir || !baseDir[0]) return true;
    if (!std::strstr(slot, kHostDirToken)) return true;
    return replacestr(slot, kHostDirToken, baseDir) == 1;
}

}  // namespace

CfgError readProperties(std::FILE* stream, const char* baseDir) {
    clearAll();
    sysutil::LineReader reader(stream, kCfgLineMax);
    std::string line;
    while (reader.next(line)) {
        sysutil::chomp(line);
        std::size_t start = line.find_first_not_of('=');
        if (start == std::string::npos) continue;
        std::size_t eq = line.find('=', start);
        if (eq == std::string::npos) continue;
        std::string key = line.substr(start, eq - start);
        std::string value = line.substr(eq + 1);
        if (value.empty()) continue;
        if (value.size() > kCfgValueMax) return CfgError::DataLength;
        bool known = false;
        for (const auto& s : kSettings) {
            if (key == s.key) {
                store(s.slot, value);
                known = true;
                break;
            }
        }
        if (known) continue;
        if (int n = messageNumber(key, "info", kInfoSlots); n >= 0)
            store(gInfo[n], value);
        else if (int m = messageNumber(key, "err", kErrSlots); m >= 0)
            store(gErr[m], value);
    }
    if (!expand(gLogDir, baseDir)) return CfgError::LogdirLength;
    if (!expand(gEtcDir, baseDir)) return CfgError::EtcdirLength;
    if (!expand(gBinDir, baseDir)) return CfgError::BindirLength;
    return CfgError::None;
}

void getProperties() {
    char path[kBaseDirSize + kCfgNameSize + 32];
    std::snprintf(path, sizeof path, "%s/morwick/etc/%s", gbaseDir, gCfgFile);
    std::FILE* f = std::fopen(path, "re");
    if (!f) abortApp("%s", "morwick.cfg open error");
    CfgError e = readProperties(f, gbaseDir);
    std::fclose(f);
    if (e != CfgError::None) abortApp("%s", cfgErrorText(e));
}
