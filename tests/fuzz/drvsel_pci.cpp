// drvpick's PCI inventory: lines of the devices file of /proc/bus/pci (a
// stand-in with the configuration space of three devices).
#include "drvsel/pcidevice.h"
#include "drvsel_pciroot.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string root = qpxfuzz::makePciRoot(qpxfuzz::workPath("pci"), nullptr);
    qpxfuzz::putFile(root + "/devices", data, size);
    auto devices = std::make_unique<drvsel::CPCIDevice>(root);
    devices->Get();
    const int n = devices->GetDeviceCount();
    if (n < 0 || n > drvsel::kMaxPCIDevices) __builtin_trap();
    for (int i = 0; i < n; ++i) {
        devices->Print(i);
        for (int off : {0, 8, 0x2c, drvsel::kConfigBytes - 1}) (void)devices->GetByteValue(i, off);
    }
    return 0;
}
