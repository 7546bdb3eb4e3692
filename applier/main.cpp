// Morwick: applies the settings the management server prepared for this
// machine, once, at the first boot after deployment.
#include "applier/applyrep.h"
#include "applier/config.h"
#include "applier/frame.h"
#include "applier/repname.h"
#include "applier/runresult.h"
#include "applier/settings.h"
#include "common/basedir.h"
#include "common/distprofile.h"
#include "common/ostype.h"
#include "sysutil/version.h"

#include <cstdio>

namespace {
constexpr int kUsageStatus = 255;
constexpr const char* kUsage =
    "usage: Morwick (no arguments; the boot hook runs it once to apply this machine's rep file)\n";
}  // namespace

int main(int argc, char**) {
    // Any argument is a mistake (an operator asking for help): nothing is
    // read, logged or changed.
    if (argc > 1) {
        std::fputs(kUsage, stderr);
        std::fputs(sysutil::versionLine("Morwick").c_str(), stderr);
        return kUsageStatus;
    }
    useFrame(kMorwickFrame);
    std::snprintf(gCfgFile, sizeof gCfgFile, "%s", "morwick.cfg");
    clearSettings();
    determineFilepath();
    getProperties();
    openLog();
    chgShellPath();
    gOsType = GetOsType();
    gRunResult.setOs(osTypeName(gOsType));
    if (distProfile(gOsType).repNaming == RepNaming::Newer)
        RHEL7_getRepFilename();
    else
        getRepFilename();
    char found[kFoundNameSize] = {};
    chkmacfile(gEtcDir, found);
    applyRep(found);
    finalize(0);
}
