#include "cleaner/cleancfg.h"

#include "sysutil/shquote.h"

#include <cstring>
#include <string>

char gAgentDir[kCfgValueSize];
char gExeFile[kExeNameSize];

namespace {

const CfgSetting kOwnSettings[] = {
    {"agentdir", gAgentDir},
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
    clearCfgSettings(sharedSettings());
    clearCfgSettings(kOwnSettings);
    gExeFile[0] = '\0';
    clearMessages(kCleanMessages);
}

}  // namespace

const char* readCleanProperties(std::FILE* stream, const char* baseDir) {
    clearAll();
    bool exeTooLong = false;
    bool fits = readCfgEntries(stream, [&](const std::string& key, const std::string& value) {
        if (storeCfgSetting(sharedSettings(), key, value) || storeCfgSetting(kOwnSettings, key, value)) return;
        if (key == "dlmod") {
            exeTooLong = value.size() > kExeNameMax;
            if (!exeTooLong) std::snprintf(gExeFile, sizeof gExeFile, "%s", value.c_str());
            return;
        }
        storeMessage(key, value);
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

