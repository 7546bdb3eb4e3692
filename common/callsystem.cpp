#include "common/callsystem.h"

#include "sysutil/spawn.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

// The exit status a shell reports for a program it could not run.
constexpr int kShellNotFound = 127;
constexpr int kShellCannotRun = 126;

int report(const sysutil::SpawnResult& r, int* exitStatus) {
    if (!r.started) {
        *exitStatus = -1;
        return kCallNoShell;
    }
    if (r.signaled()) {
        *exitStatus = 0;
        return kCallSignaled;
    }
    *exitStatus = r.exitCode();
    return kCallOk;
}

}  // namespace

int callSystem(int* exitStatus, const char* format, ...) {
    if (!exitStatus) return kCallNoStatus;
    if (!format) {
        *exitStatus = 0;
        return kCallNoFormat;
    }
    char command[kCommandMax + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(command, sizeof command, format, ap);
    va_end(ap);

    std::fflush(nullptr);  // the child must not repeat our buffered output
    return report(sysutil::runShell(command), exitStatus);
}

int callCommand(int* exitStatus, const std::vector<std::string>& argv) {
    if (!exitStatus) return kCallNoStatus;
    if (argv.empty()) {
        *exitStatus = 0;
        return kCallNoFormat;
    }
    std::fflush(nullptr);  // the child must not repeat our buffered output
    const sysutil::SpawnResult r = sysutil::run(argv);
    if (!r.started && r.errorNo == ENOENT) {
        *exitStatus = kShellNotFound;
        return kCallOk;
    }
    if (!r.started && (r.errorNo == EACCES || r.errorNo == ENOEXEC)) {
        *exitStatus = kShellCannotRun;
        return kCallOk;
    }
    return report(r, exitStatus);
}
