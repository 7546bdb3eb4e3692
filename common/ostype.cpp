#include "common/ostype.h"

#include "common/basedir.h"
#include "common/distprofile.h"
#include "common/fileops.h"
#include "sysutil/linereader.h"
#include "sysutil/spawn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

int gOsType = OS_RHEL;

int chkubuntu() {
    // The distributor id as lsb_release reports it, read from a pipe rather
    // than from a file in /tmp.
    sysutil::SpawnOptions o;
    o.captureStdout = true;
    o.discardStderr = true;
    o.captureLimit = kLsbLineMax + 1;
    std::fflush(nullptr);
    sysutil::SpawnResult r = sysutil::run({"lsb_release", "-is"}, o);
    if (!r.ok()) return -1;
    std::string line = r.out.substr(0, r.out.find('\n') == std::string::npos ? r.out.size()
                                                                               : r.out.find('\n') + 1);
    if (line.size() > kLsbLineMax) line.resize(kLsbLineMax);
    sysutil::chomp(line);
    return strcasecmp(line.c_str(), "Ubuntu") == 0 ? 0 : -3;
}

int getrelease() {
    char script[kBaseDirSize + 64];
    std::snprintf(script, sizeof script, "%s/morwick/etc/getrhelver.sh", gbaseDir);
    if (!pathPresent(script)) return 0;
    sysutil::SpawnOptions o;
    o.discardStdout = true;
    o.discardStderr = true;
    std::fflush(nullptr);
    sysutil::SpawnResult r = sysutil::run({script, "-versionid"}, o);
    if (!r.started || !r.exited()) return 0;
    return r.exitCode();
}

int GetSuSEVersion() {
    // The number after "= " on the first line that names VERSION.
    std::FILE* f = std::fopen("/etc/SuSE-release", "re");
    if (!f) return -4;
    sysutil::LineReader rd(f, 4096);
    std::string line;
    int result = -4;
    while (rd.next(line)) {
        if (line.find("VERSION") == std::string::npos) continue;
        sysutil::chomp(line);
        std::string field;
        auto sep = line.find("= ");
        if (sep != std::string::npos) {
            field = line.substr(sep + 2);
            auto next = field.find("= ");
            if (next != std::string::npos) field.resize(next);
        }
        if (field.size() > kSuseVersionMax) field.resize(kSuseVersionMax);
        result = std::atoi(field.c_str());
        break;
    }
    std::fclose(f);
    return result;
}

namespace {
int detectOsType() {
    if (pathPresent("/etc/vmware-release")) return OS_VMWARE;
    if (pathPresent("/etc/xensource-inventory")) return OS_XENSERVER;
    if (chkubuntu() == 0) return OS_UBUNTU;
    bool suse = pathPresent("/etc/SuSE-release");
    int version = getrelease();
    if (!suse) {
        if (version == 7) return OS_RHEL7;
        if (version == 8) return OS_RHEL8;
        if (version > 8) return OS_RHEL9;
        return OS_RHEL;
    }
    return version > 11 ? OS_SUSE12 : OS_SUSE;
}
}  // namespace

// The distribution does not change while a program runs: the probes (which
// start lsb_release and the version script) run once, later calls get the
// same code.
int GetOsType() {
    static int cached = -1;
    if (cached < 0) cached = detectOsType();
    return cached;
}

const char* osTypeName(int osType) { return distProfile(osType).name; }

int osTypeOfName(const char* name) {
    const DistProfile* p = distProfileNamed(name);
    return p ? p->code : -1;
}
