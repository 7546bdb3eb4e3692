#include "applier/config.h"

#include "common/cfgfile.h"

#include <string>

char gCfgFile[kCfgNameSize];
char gNetworkDir[kCfgValueSize];
char gNetworkDir2[kCfgValueSize];
char gIfDir[kCfgValueSize];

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

const CfgSetting kOwnSettings[] = {
    {"network_dir", gNetworkDir},
    {"network_dir2", gNetworkDir2},
    {"if_dir", gIfDir},
};

}  // namespace

CfgError readProperties(std::FILE* stream, const char* baseDir) {
    clearCfgSettings(sharedSettings());
    clearCfgSettings(kOwnSettings);
    clearMessages(kMorwickMessages);
    bool fits = readCfgEntries(stream, [](const std::string& key, const std::string& value) {
        if (!storeCfgSetting(sharedSettings(), key, value) && !storeCfgSetting(kOwnSettings, key, value))
            storeMessage(key, value);
    });
    if (!fits) return CfgError::DataLength;
    if (!cfgExpandHostDir(gLogDir, baseDir)) return CfgError::LogdirLength;
    if (!cfgExpandHostDir(gEtcDir, baseDir)) return CfgError::EtcdirLength;
    if (!cfgExpandHostDir(gBinDir, baseDir)) return CfgError::BindirLength;
    return CfgError::None;
}

const char* readPropertiesOrError(std::FILE* stream, const char* baseDir) {
    CfgError e = readProperties(stream, baseDir);
    return e == CfgError::None ? nullptr : cfgErrorText(e);
}
