#include "settings.h"

namespace drvsel {

std::string gucProgName;
std::string gucDrvLstName;
std::string gucSvrIPAddr;
std::string gucNICDevice;
std::string gucPortNo;
int geDbgMode = DEBUG_MODE_NONE;
int geBootMode = BOOT_MODE_NONE;
int geNetworkEnv = 0;
CMessage clsMsg;

void ClearSettings() {
    gucProgName.clear();
    gucDrvLstName.clear();
    gucSvrIPAddr.clear();
    gucNICDevice.clear();
    gucPortNo.clear();
    geDbgMode = DEBUG_MODE_NONE;
    geBootMode = BOOT_MODE_NONE;
    geNetworkEnv = 0;
}

}  // namespace drvsel
