#include "common/callsystem.h"

#include "sysutil/spawn.h"

#include <cstdarg>
#include <cstdio>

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
    sysutil::SpawnResult r = sysutil::runShell(command);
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
