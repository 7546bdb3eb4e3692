// DeviceIndex: the devices of a CPCIDevice inventory grouped by vendor and
// device ID, so that a driver list line only looks at the devices that carry
// its IDs. Within one group the devices keep their inventory order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace drvsel {

class CPCIDevice;

class DeviceIndex {
public:
    explicit DeviceIndex(const CPCIDevice& devices);

    // Inventory positions of the devices with these IDs, in inventory order;
    // empty when none has them (or an ID does not fit in 16 bits).
    std::span<const int> Candidates(uint32_t vendor, uint32_t device) const;

private:
    struct Entry {
        uint32_t key;  // vendor << 16 | device
        int index;
    };
    std::vector<Entry> byId_;  // sorted by key, then by index
    std::vector<int> order_;   // the indexes of byId_, for handing out spans
};

}  // namespace drvsel
