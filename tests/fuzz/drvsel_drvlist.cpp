// drvpick's driver list: the header and its format version, then every data
// line of that version matched against a fixed PCI inventory and the driver
// script written, in a private directory. The boot mode comes from the input
// size, so every mode's lines are taken.
#include "drvsel/chkdrvlst.h"
#include "drvsel/pcidevice.h"
#include "drvsel/settings.h"
#include "drvsel_pciroot.h"

#include <memory>

namespace {

const char* kDevices =
    "0000\t808629c0\t0\n"
    "00fa\t80862922\t13\n"
    "0200\t14e41657\t16\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<drvsel::CPCIDevice> devices = [] {
        auto d = std::make_unique<drvsel::CPCIDevice>(qpxfuzz::makePciRoot(qpxfuzz::workPath("pci"), kDevices));
        if (d->Get() != 0 || d->GetDeviceCount() != 3) std::abort();
        return d;
    }();
    const std::string list = qpxfuzz::workPath("drvlst.txt");
    const std::string script = qpxfuzz::workPath("AddDrv.sh");
    qpxfuzz::putFile(list, data, size);

    drvsel::ClearSettings();
    drvsel::gucDrvLstName = list;
    drvsel::geBootMode = static_cast<int>(size % 3);
    drvsel::geDbgMode = drvsel::DEBUG_MODE_NONE;
    (void)drvsel::ChkDrvLst(*devices, script);
    std::remove(script.c_str());
    std::remove(list.c_str());
    return 0;
}
