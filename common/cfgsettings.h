// The directory settings of morwick.cfg that the applier and the cleaner
// both read, and the key table each program keeps for its own settings.
#pragma once

#include "common/cfgfile.h"

#include <span>
#include <string>

extern char gLogDir[kCfgValueSize];
extern char gEtcDir[kCfgValueSize];
extern char gBinDir[kCfgValueSize];
extern char gSUSEIfDir[kCfgValueSize];
extern char gUbuntuNetCfg[kCfgValueSize];

// A key and the kCfgValueSize field its value goes to.
struct CfgSetting {
    const char* key;
    char* slot;
};

// logdir, etcdir, bindir, suse_if_dir and ubuntu_net_cfg.
std::span<const CfgSetting> sharedSettings();

// Empties every field of the table.
void clearCfgSettings(std::span<const CfgSetting> table);

// Keeps the value when the key is one of the table's; false otherwise.
bool storeCfgSetting(std::span<const CfgSetting> table, const std::string& key, const std::string& value);
