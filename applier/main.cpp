// Morwick: applies the settings the management server prepared for this
// machine, once, at the first boot after deployment.
#include "applier/applyrep.h"
#include "applier/config.h"
#include "applier/frame.h"
#include "applier/repname.h"
#include "applier/settings.h"
#include "common/basedir.h"
#include "common/ostype.h"

#include <cstdio>

int main() {
    std::snprintf(gCfgFile, sizeof gCfgFile, "%s", "morwick.cfg");
    clearSettings();
    determineFilepath();
    getProperties();
    openLog();
    chgShellPath();
    gOsType = GetOsType();
    if (gOsType == OS_RHEL7 || gOsType == OS_RHEL8 || gOsType == OS_RHEL9 || gOsType == OS_UBUNTU ||
        gOsType == OS_SUSE12)
        RHEL7_getRepFilename();
    else
        getRepFilename();
    char found[kFoundNameSize] = {};
    chkmacfile(gEtcDir, found);
    applyRep(found);
    finalize(0);
}
