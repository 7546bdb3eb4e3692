#include "common/cfgsettings.h"

char gLogDir[kCfgValueSize];
char gEtcDir[kCfgValueSize];
char gBinDir[kCfgValueSize];
char gSUSEIfDir[kCfgValueSize];
char gUbuntuNetCfg[kCfgValueSize];

namespace {

const CfgSetting kShared[] = {
    {"logdir", gLogDir},         {"etcdir", gEtcDir},
    {"bindir", gBinDir},         {"suse_if_dir", gSUSEIfDir},
    {"ubuntu_net_cfg", gUbuntuNetCfg},
};

}  // namespace

std::span<const CfgSetting> sharedSettings() { return kShared; }

void clearCfgSettings(std::span<const CfgSetting> table) {
    for (const auto& s : table) s.slot[0] = '\0';
}

bool storeCfgSetting(std::span<const CfgSetting> table, const std::string& key, const std::string& value) {
    for (const auto& s : table) {
        if (key == s.key) {
            cfgStore(s.slot, value);
            return true;
        }
    }
    return false;
}
