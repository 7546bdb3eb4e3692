// The matching pass: reads the driver list, decides which lines apply to
// this machine and writes /bin/AddDrv.sh (or prints lines in the debug modes).
#pragma once

#include "drvlist.h"

#include <memory>
#include <string>

namespace drvsel {

class CPCIDevice;

constexpr int RET_NO_MEMORY = 11;
constexpr int RET_SCRIPT_CREATE = 401;

// Reads the header of gucDrvLstName and creates the reader of its version.
int ChkFormatVersion(std::unique_ptr<CDrvList>& list);

// The whole pass; `scriptPath` is where the script goes (normally /bin/AddDrv.sh).
int ChkDrvLst(const CPCIDevice& devices, const std::string& scriptPath);

}  // namespace drvsel
