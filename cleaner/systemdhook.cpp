#include "cleaner/systemdhook.h"

#include "cleaner/cleanframe.h"
#include "common/basedir.h"
#include "common/callsystem.h"
#include "common/fileops.h"
#include "common/distprofile.h"
#include "common/writelog.h"

#include <string>
#include <sys/stat.h>

bool usesSystemdHook(const DistProfile& d) { return d.bootHook == BootHook::SystemdUnit; }

bool systemdIsInit() {
    struct stat st {};
    return ::lstat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

bool unitHookFor(const DistProfile& d) {
    return usesSystemdHook(d) || (d.bootHook == BootHook::UnitWhenSystemd && systemdIsInit());
}

namespace {

bool ran(const char* command) {
    int status = 0;
    return callSystem(&status, "%s", command) == kCallOk && status == 0;
}

// A step that may fail: logged either way.
void optionalStep(const char* command, const char* ok, const char* failed) {
    writeLog(gLogFp, "%s", ran(command) ? ok : failed);
}

}  // namespace

void installSystemdHook(const DistProfile& d) {
    std::string moduleEtc = std::string(gbaseDir) + "/morwick/etc/";
    std::string rc = moduleEtc + "vexagt-rc";
    // Where the unit starts in the boot suits the system's network writer:
    // the files of the ifcfg and SUSE writers must be in place before the
    // network service reads them (vexagt-rc.service, before
    // network-pre.target), while the Red Hat 9 writer works through nmcli and
    // needs NetworkManager running (vexagt-rc-nm.service, after it). Starting
    // the daemon from an early hook cannot work: NetworkManager is ordered
    // after network-pre.target, which waits for the hook. Both install under
    // the one name vexagt-rc.service.
    std::string unit = moduleEtc + d.hookUnit;

    if (!fileExists(rc)) abortApp("%s", "vexagt-rc file does not exist in module dir.");
    if (!sysutil::copyFile(rc, kVexRc)) abortApp("%s", "Copy vexagt-rc file from module dir to /etc/ failed.");
    writeLog(gLogFp, "%s", "Copy vexagt-rc file from module dir to /etc/ succeeded.");
    if (::chmod(kVexRc, 0755) != 0) abortApp("%s", "Chmod /etc/vexagt-rc failed.");
    writeLog(gLogFp, "%s", "Chmod /etc/vexagt-rc succeeded.");

    if (!fileExists(unit)) abortApp("%s", "vexagt-rc.service file does not exist in module dir.");
    if (!sysutil::copyFile(unit, kVexUnit))
        abortApp("%s", "Copy vexagt-rc.service file from module dir to /etc/ failed.");
    writeLog(gLogFp, "%s", "Copy vexagt-rc.service file from module dir to /etc/ succeeded.");

    optionalStep("/bin/systemctl disable vexagt-rc.service 1>/dev/null 2>&1",
                 "Perform disable vexagt-rc.service succeeded.", "Perform disable vexagt-rc.service failed.");
    optionalStep("/bin/systemctl daemon-reload 1>/dev/null 2>&1", "Perform daemon-reload succeeded.",
                 "Perform daemon-reload failed.");
    optionalStep("/bin/systemctl stop vexagt-rc.service 1>/dev/null 2>&1",
                 "Perform stop vexagt-rc.service succeeded.", "Perform stop vexagt-rc.service failed.");
    if (!ran("/bin/systemctl enable vexagt-rc.service 1>/dev/null 2>&1"))
        abortApp("%s", "Perform enable vexagt-rc.service failed.");
    writeLog(gLogFp, "%s", "Perform enable vexagt-rc.service succeeded.");
    optionalStep("/bin/systemctl daemon-reload 1>/dev/null 2>&1", "Perform daemon-reload succeeded.",
                 "Perform daemon-reload failed.");
}
