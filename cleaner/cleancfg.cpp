#include "cleaner/cleancfg.h"

#include "cleaner/cleanframe.h"
#include "common/basedir.h"
#include "sysutil/shquote.h"

#include <cstring>
#include <string>

char gLogDir[kCfgValueSize];
char gEtcDir[kCfgValueSize];
char gBinDir[kCfgValueSize];
char gAgentDir[kCfgValueSize];
char gSUSEIfDir[kCfgValueSize];
char gExeFile[kExeNameSize];
char gUbuntuNetCfg[kCfgValueSize];
char gInfo[kCleanInfoSlots][kCfgValueSize];
char gErr[kCleanErrSlots][kCfgValueSize];

const char* infoText(int n) { return n >= 0 && n < kCleanInfoSlots ? gInfo[n] : ""; }
const char* errText(int n) { return n >= 0 && n < kCleanErrSlots ? gErr[n] : ""; }

namespace {

struct Setting {
    const char* key;
    char* slot;
};

const Setting kSettings[] = {
    {"logdir", gLogDir},   {"etcdir", gEtcDir},         {"bindir", gBinDir},
    {"agentdir", gAgentDir}, {"suse_if_dir", gSUSEIfDir}, {"ubuntu_net_cfg", gUbuntuNetCfg},
};

struct Expanded {
    char* slot;
    const char* error;
};

// The boot hook lines are run by the shell at boot: their values must be
// plain words.
bool plainWord(const char* v) {
    return !sysutil::hasShellMeta(v) && !std::strpbrk(v, " \t*?[]~#{}!");
}

void clearAll() {
    for (const auto& s : kSettings) s.slot[0] = '\0';
    gExeFile[0] = '\0';
    std::memset(gInfo, 0, sizeof gInfo);
    std::memset(gErr, 0, sizeof gErr);
}

}  // namespace

const char* readCleanProperties(std::FILE* stream, const char* baseDir) {
    clearAll();
    bool exeTooLong = false;
    bool fits = readCfgEntries(stream, [&](const std::string& key, const std::string& value) {
        for (const auto& s : kSettings) {
            if (key == s.key) {
                cfgStore(s.slot, value);
                return;
            }
        }
        if (key == "dlmod") {
            exeTooLong = value.size() > kExeNameMax;
            if (!exeTooLong) std::snprintf(gExeFile, sizeof gExeFile, "%s", value.c_str());
            return;
        }
        if (int n = cfgMessageNumber(key, "info", kCleanInfoSlots); n >= 0)
            cfgStore(gInfo[n], value);
        else if (int m = cfgMessageNumber(key, "err", kCleanErrSlots); m >= 0)
            cfgStore(gErr[m], value);
    });
    if (!fits) return "morwick.cfg data length error";
    if (exeTooLong) return "morwick.cfg dlmod length error";
    const Expanded expanded[] = {
        {gLogDir, "morwick.cfg logdir replacestr length error"},
        {gEtcDir, "morwick.cfg etcdir replacestr length error"},
        {gBinDir, "morwick.cfg bindir replacestr length error"},
        {gAgentDir, "morwick.cfg agentdir replacestr length error"},
        {gInfo[32], "morwick.cfg info32 replacestr length error"},
        {gInfo[33], "morwick.cfg info33 replacestr length error"},
    };
    for (const auto& e : expanded)
        if (!cfgExpandHostDir(e.slot, baseDir)) return e.error;
    if (!plainWord(gBinDir)) return "morwick.cfg bindir value error";
    if (!plainWord(gExeFile)) return "morwick.cfg dlmod value error";
    return nullptr;
}

void getProperties() {
    char path[kBaseDirSize + 64];
    std::snprintf(path, sizeof path, "%s/morwick/etc/%s", gbaseDir, kCleanCfgName);
    std::FILE* f = std::fopen(path, "re");
    if (!f) abortApp2("%s", "morwick.cfg open error");
    const char* error = readCleanProperties(f, gbaseDir);
    std::fclose(f);
    if (error) abortApp2("%s", error);
}
