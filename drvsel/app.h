// The program frame of drvpick: log, argument check, inventory, then the
// device table (d=DevID) or the matching pass.
#pragma once

#include <string>

namespace drvsel {

struct RunPaths {
    std::string pciRoot = "/proc/bus/pci";
    std::string scriptPath = "/bin/AddDrv.sh";
};

// Returns the result code (0 or the code of the first failure).
int RunDrvpick(int argc, char** argv, const RunPaths& paths = {});

// The exit status for a result code.
inline int ExitStatus(int code) { return code % 256; }

}  // namespace drvsel
