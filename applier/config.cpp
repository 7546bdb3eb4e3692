#include "applier/config.h"

#include "applier/frame.h"
#include "common/basedir.h"
#include "common/cfgfile.h"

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

void clearAll() {
    for (const auto& s : kSettings) s.slot[0] = '\0';
    std::memset(gInfo, 0, sizeof gInfo);
    std::memset(gErr, 0, sizeof gErr);
}

}  // namespace

CfgError readProperties(std::FILE* stream, const char* baseDir) {
    clearAll();
    bool fits = readCfgEntries(stream, [](const std::string& key, const std::string& value) {
        for (const auto& s : kSettings) {
            if (key == s.key) {
                cfgStore(s.slot, value);
                return;
            }
        }
        if (int n = cfgMessageNumber(key, "info", kInfoSlots); n >= 0)
            cfgStore(gInfo[n], value);
        else if (int m = cfgMessageNumber(key, "err", kErrSlots); m >= 0)
            cfgStore(gErr[m], value);
    });
    if (!fits) return CfgError::DataLength;
    if (!cfgExpandHostDir(gLogDir, baseDir)) return CfgError::LogdirLength;
    if (!cfgExpandHostDir(gEtcDir, baseDir)) return CfgError::EtcdirLength;
    if (!cfgExpandHostDir(gBinDir, baseDir)) return CfgError::BindirLength;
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
