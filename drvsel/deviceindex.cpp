/*
 * Answers ID queries by binary search over a table sorted once, in the constructor. The two
 * vectors run in parallel, so a range found in the sorted entries is handed out as a span over the
 * plain positions, and that span must not outlive the index.
 */
#include "deviceindex.h"

#include "pcidevice.h"

#include <algorithm>

namespace drvsel {

namespace {
constexpr uint32_t kIdLimit = 0xFFFF;
uint32_t keyOf(uint32_t vendor, uint32_t device) { return vendor << 16 | device; }
}  // namespace

DeviceIndex::DeviceIndex(const CPCIDevice& devices) {
    const int n = devices.GetDeviceCount();
    byId_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) byId_.push_back({keyOf(devices.GetVendorID(i), devices.GetDeviceID(i)), i});
    // Stable: devices with the same IDs stay in the order they were found.
    std::stable_sort(byId_.begin(), byId_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    order_.reserve(byId_.size());
    for (const Entry& e : byId_) order_.push_back(e.index);
}

std::span<const int> DeviceIndex::Candidates(uint32_t vendor, uint32_t device) const {
    // A wider ID would spill into the other half of the key: vendor 0 with device 0x18086 would
    // find vendor 1, device 0x8086.
    if (vendor > kIdLimit || device > kIdLimit) return {};
    const uint32_t key = keyOf(vendor, device);
    auto range = std::equal_range(byId_.begin(), byId_.end(), Entry{key, 0},
                                  [](const Entry& a, const Entry& b) { return a.key < b.key; });
    auto first = static_cast<std::size_t>(range.first - byId_.begin());
    auto count = static_cast<std::size_t>(range.second - range.first);
    return std::span<const int>(order_).subspan(first, count);
}

}  // namespace drvsel
