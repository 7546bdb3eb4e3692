// SUSE bond writers (SUSE up to 11 and SUSE 12 and later).
#pragma once

#include "applier/settings.h"

#include <string>

// Bonding options of a bond whose old file names none.
constexpr const char* kSuseBondDefaultOpts = "miimon=100 mode=1";

// Adds the address part of the SUSE 12 bond file `path` for these settings
// (network and broadcast addresses computed into them) to the file's new
// content. False, logged and with `content` unchanged, when a value cannot
// stay inside its quotes: the bond is then left as it was.
bool SUSE12_applyVadapt_ToFile(const std::string& path, InterfaceSettings& settings, std::string& content);
