// A stand-in for /proc/bus/pci in the fuzz targets' private directory: a
// devices file and the configuration space of the devices it lists.
#pragma once

#include "fuzz_support.h"

#include <filesystem>
#include <string>

namespace qpxfuzz {

// 64 configuration bytes of a device: vendor, device, class and revision,
// subsystem ids.
inline std::string configSpace(unsigned vendor, unsigned device, unsigned cls, unsigned rev, unsigned subv,
                               unsigned subd) {
    std::string b(64, '\0');
    auto le16 = [&b](int off, unsigned v) {
        b[off] = static_cast<char>(v & 0xFF);
        b[off + 1] = static_cast<char>(v >> 8);
    };
    le16(0, vendor);
    le16(2, device);
    b[8] = static_cast<char>(rev);
    le16(10, cls);
    le16(0x2c, subv);
    le16(0x2e, subd);
    return b;
}

// Makes <dir>/00/00.0, 00/1f.2 and 02/00.0, and a devices file listing them
// unless `devices` is null. Returns dir.
inline std::string makePciRoot(const std::string& dir, const char* devices) {
    std::filesystem::create_directories(dir + "/00");
    std::filesystem::create_directories(dir + "/02");
    putFile(dir + "/00/00.0", configSpace(0x8086, 0x29c0, 0x0600, 0x02, 0x1734, 0x1111));
    putFile(dir + "/00/1f.2", configSpace(0x8086, 0x2922, 0x0106, 0x02, 0x1734, 0x1112));
    putFile(dir + "/02/00.0", configSpace(0x14e4, 0x1657, 0x0200, 0x01, 0x1734, 0x1113));
    if (devices) putFile(dir + "/devices", devices);
    return dir;
}

}  // namespace qpxfuzz
