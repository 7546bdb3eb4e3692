// Morwick: applies the settings the management server prepared for this
// machine, once, at the first boot after deployment.
#include "applier/config.h"
#include "applier/frame.h"
#include "common/basedir.h"
#include "common/ostype.h"

#include <cstdio>

int main() {
    std::snprintf(gCfgFile, sizeof gCfgFile, "%s", "morwick.cfg");
    determineFilepath();
    getProperties();
    openLog();
    chgShellPath();
    gOsType = GetOsType();
    // Locating, parsing and applying the rep file follow here.
    finalize(0);
}
