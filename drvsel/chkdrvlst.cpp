#include "chkdrvlst.h"

#include "deviceindex.h"
#include "drivertable.h"
#include "pcidevice.h"
#include "script.h"
#include "settings.h"
#include "sysutil/atomicfile.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace drvsel {

namespace {
constexpr mode_t kScriptMode = 0755;
}  // namespace

int ChkFormatVersion(std::unique_ptr<CDrvList>& list) {
    CDrvList header(gucDrvLstName, geBootMode);
    int ret = header.GetHeaderData();
    if (ret != 0) return ret;
    for (const FormatVersion& v : strVer)
        if (v.major == header.GetMajorVersion() && v.minor == header.GetMinorVersion()) {
            list = v.create(gucDrvLstName, geBootMode);
            return 0;
        }
    clsMsg.Print(LOG_ERR, "Error: Not coressponding drivers list format version. (%u.%02u)",
                 header.GetMajorVersion(), header.GetMinorVersion());
    return RET_DRVLST_VERSION;
}

namespace {

// Ends the script with the trailer and puts it in place.
int finishScript(sysutil::AtomicFile& file, std::string& text, const std::string& path) {
    PrintShellTrailer(text);
    if (!file.write(text) || !file.commit()) {
        clsMsg.Print(LOG_ERR, "Error: Cannot open shell script file.(%s)", path.c_str());
        return RET_SCRIPT_CREATE;
    }
    return 0;
}

// Offers each driver of an applying line to the table and writes the new ones.
// False when a record could not be built (out of memory).
bool takeDrivers(const CDrvList& list, DriverTable& table, std::string& text) {
    for (int i = 0; i < list.GetDriverCount(); ++i) {
        std::unique_ptr<TYP_STR_USE_DRIVER> record = list.GetUseDriver(i);
        if (!record) {
            clsMsg.Print(LOG_ERR, "Error: Cannot get memory for driver data. (line %d)", list.GetLineNumber());
            return false;
        }
        std::string why;
        if (!IsSafeRecord(*record, why)) {
            // Left out before it enters the table, so that a later sound line
            // for the same driver is still written.
            clsMsg.Print(LOG_WRN,
                         "Warning: DrvLst(line:%d): Driver left out, its %s holds characters not allowed in the "
                         "script. (%.64s)",
                         list.GetLineNumber(), why.c_str(), record->driverName.c_str());
            continue;
        }
        const TYP_STR_USE_DRIVER* stored = nullptr;
        if (table.IsFinished(std::move(record), &stored)) continue;
        if (stored->driverName == kIscsiDriverName)
            text += "ISCSIStart;\n";
        else
            PrintShellDriver(text, *stored);
    }
    return true;
}

}  // namespace

int ChkDrvLst(const CPCIDevice& devices, const std::string& scriptPath) {
    clsMsg.Print(LOG_TRC, "========== ChkDrvLst() Start ==========");
    try {
        DriverTable table;
        const DeviceIndex index(devices);
        std::unique_ptr<CDrvList> list;
        int ret = ChkFormatVersion(list);
        if (ret != 0) return ret;

        const bool normal = geDbgMode == DEBUG_MODE_NONE;
        std::unique_ptr<sysutil::AtomicFile> file;
        std::string text;
        if (normal) {
            file = std::make_unique<sysutil::AtomicFile>(scriptPath, kScriptMode);
            if (!file->ok()) {
                clsMsg.Print(LOG_ERR, "Error: Cannot open shell script file.(%s)", scriptPath.c_str());
                return RET_SCRIPT_CREATE;
            }
            PrintShellHeader(text);
        }

        ret = list->Open();
        if (ret != 0) {
            if (normal) finishScript(*file, text, scriptPath);
            return ret;
        }

        bool outOfMemory = false;
        while (!outOfMemory) {
            if (list->GetDriverData() != 0 || list->IsEOF()) break;  // too long or unreadable: stop reading
            if (!list->IsOK()) continue;
            if (geDbgMode == DEBUG_MODE_ALLDRV) {
                list->ShowSetting();
                continue;
            }
            if (!list->IsMatch(devices, index)) continue;
            if (geDbgMode == DEBUG_MODE_CHKDRV)
                list->ShowSetting();
            else if (normal)
                outOfMemory = !takeDrivers(*list, table, text);
        }

        if (geDbgMode == DEBUG_MODE_ALLDRV)
            std::printf("Number of valid driver data line: %d\n", list->GetValidCount());
        if (normal) {
            int fret = finishScript(*file, text, scriptPath);
            if (fret != 0) return fret;
        }
        list->Close();
        if (outOfMemory) return RET_NO_MEMORY;
        clsMsg.Print(LOG_TRC, "========== ChkDrvLst() End ==========");
        return 0;
    } catch (const std::bad_alloc&) {
        clsMsg.Print(LOG_ERR, "Error: Cannot get memory for the driver table.");
        return RET_NO_MEMORY;
    }
}

}  // namespace drvsel
