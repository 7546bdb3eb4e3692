// Global settings of drvpick, filled by the argument check and read by the
// inventory, the driver list and the script writer.
#pragma once

#include "message.h"

#include <cstddef>
#include <string>

namespace drvsel {

// Longest text each setting holds; a longer value is refused before it is kept.
constexpr std::size_t kProgNameMax = 63;
constexpr std::size_t kDrvLstNameMax = 63;
constexpr std::size_t kSvrIPAddrMax = 15;
constexpr std::size_t kNICDeviceMax = 31;
constexpr std::size_t kPortNoMax = 31;

enum TYPE_BOOT_MODE { BOOT_MODE_NONE = 0, BOOT_MODE_PXE = 1, BOOT_MODE_CD = 2 };
enum TYPE_DEBUG_MODE { DEBUG_MODE_NONE = 0, DEBUG_MODE_DEVID = 1, DEBUG_MODE_ALLDRV = 2, DEBUG_MODE_CHKDRV = 3 };

inline constexpr const char* sccBootMode[] = {"", "pxe", "cd"};
inline constexpr const char* sccDebugMode[] = {"", "DevID", "AllDrv", "ChkDrv"};

// Program version shown in the usage text.
constexpr int kVersionMajor = 3;
constexpr int kVersionMinor = 0;

extern std::string gucProgName;    // base name of argv[0]
extern std::string gucDrvLstName;  // f=
extern std::string gucSvrIPAddr;   // a=
extern std::string gucNICDevice;   // n=
extern std::string gucPortNo;      // p=, possibly empty
extern int geDbgMode;              // TYPE_DEBUG_MODE
extern int geBootMode;             // TYPE_BOOT_MODE
extern int geNetworkEnv;           // 1 once a valid a= was given
extern CMessage clsMsg;

// Clears every setting (start of a run).
void ClearSettings();

}  // namespace drvsel
