// CPCIDevice: the PCI devices of the machine as /proc/bus/pci lists them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drvsel {

constexpr int kMaxPCIDevices = 512;
constexpr int kConfigBytes = 64;             // configuration bytes kept per device
constexpr std::size_t kDevicesLineMax = 1023;  // characters of one devices line
inline constexpr const char* kProcBusPci = "/proc/bus/pci";

enum PciResult {
    RET_PCI_OPEN = 201,
    RET_PCI_SHORT_LINE = 203,
    RET_PCI_TOO_MANY = 205,
    RET_PCI_NONE = 206,
};

class CPCIDevice {
public:
    // `root` is the directory of the devices file and the bus directories.
    explicit CPCIDevice(std::string root = kProcBusPci);
    virtual ~CPCIDevice() = default;

    int Get();
    int GetDeviceCount() const { return count_; }
    uint16_t GetBus(int i) const { return bus_[i]; }
    uint16_t GetDevice(int i) const { return device_[i]; }
    uint16_t GetFunction(int i) const { return function_[i]; }
    uint16_t GetVendorID(int i) const { return vendor_[i]; }
    uint16_t GetDeviceID(int i) const { return deviceId_[i]; }
    uint16_t GetSubVendorID(int i) const { return subVendor_[i]; }
    uint16_t GetSubDeviceID(int i) const { return subDevice_[i]; }
    uint16_t GetClassID(int i) const { return class_[i]; }
    uint16_t GetRevision(int i) const { return revision_[i]; }
    uint8_t GetByteValue(int i, int offset) const {
        if (i < 0 || i >= kMaxPCIDevices || offset < 0 || offset >= kConfigBytes) return OutsideBuffer(i, offset);
        return config_[i][offset];
    }
    void Show() const;
    void Print(int i) const;

private:
    // Logs the warning for a position outside the configuration bytes; 0.
    static uint8_t OutsideBuffer(int i, int offset);
    int ParseDevices(const char* line, unsigned& word) const;
    bool SetConfigData(unsigned word);

    std::string root_;
    uint16_t bus_[kMaxPCIDevices] = {};
    uint16_t device_[kMaxPCIDevices] = {};
    uint16_t function_[kMaxPCIDevices] = {};
    uint16_t vendor_[kMaxPCIDevices] = {};
    uint16_t deviceId_[kMaxPCIDevices] = {};
    uint16_t subVendor_[kMaxPCIDevices] = {};
    uint16_t subDevice_[kMaxPCIDevices] = {};
    uint16_t class_[kMaxPCIDevices] = {};
    uint16_t revision_[kMaxPCIDevices] = {};
    uint8_t config_[kMaxPCIDevices][kConfigBytes] = {};
    int count_ = 0;
};

}  // namespace drvsel
