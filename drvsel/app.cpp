#include "app.h"

#include "arguments.h"
#include "chkdrvlst.h"
#include "pcidevice.h"
#include "settings.h"
#include "sysutil/notice.h"

#include <memory>
#include <new>

namespace drvsel {

int RunDrvpick(int argc, char** argv, const RunPaths& paths) {
    ClearSettings();
    std::unique_ptr<CPCIDevice> devices;
    try {
        devices = std::make_unique<CPCIDevice>(paths.pciRoot);
    } catch (const std::bad_alloc&) {
        return RET_NO_MEMORY;
    }
    gucProgName = GetProgName(argc > 0 ? argv[0] : nullptr);
    clsMsg.Init(gucProgName.c_str());
    sysutil::setNoticeSink([](const std::string& message) { clsMsg.Print(LOG_WRN, "%s", message.c_str()); });
    clsMsg.Print(LOG_TRC, "******************** start %s ********************", gucProgName.c_str());

    int ret = ChkArgument(argc, argv);
    if (ret != 0) return ret;
    ret = devices->Get();
    if (ret != 0) return ret;
    if (geDbgMode == DEBUG_MODE_DEVID) {
        devices->Show();
        return 0;
    }
    ret = ChkDrvLst(*devices, paths.scriptPath);
    if (ret != 0) return ret;
    clsMsg.Print(LOG_TRC, "******************** end %s ********************", gucProgName.c_str());
    clsMsg.Final();
    return 0;
}

}  // namespace drvsel
