/*
 * Reads the list of PCI devices and the first configuration bytes of each into parallel arrays.
 * Get walks the devices file, ParseDevices takes the bus/device/function word from a line, and
 * SetConfigData opens the configuration file that word leads to. count_ is both the number of
 * stored devices and the index of the next free slot. It grows only after a complete read, so a
 * device that cannot be read leaves no gap.
 */
#include "pcidevice.h"

#include "scan.h"
#include "settings.h"
#include "sysutil/linereader.h"
#include "textformat.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace drvsel {

CPCIDevice::CPCIDevice(std::string root) : root_(std::move(root)) {}

uint8_t CPCIDevice::OutsideBuffer(int i, int offset) {
    clsMsg.Print(LOG_WRN, "Warning: The parameter indicates outside the buffer. (%d, %d)", i, offset);
    return 0;
}

int CPCIDevice::ParseDevices(const char* line, unsigned& word) const {
    clsMsg.Print(LOG_DBG, "devices buffer: %s", line);
    // "%x %s": the bus/device-function word and at least one more field.
    const char* p = line;
    unsigned long long value = 0;
    // A number alone is refused: "0010" fails, "0010 8086" passes.
    if (!scanHex(p, value) || onlyBlanksLeft(p)) {
        clsMsg.Print(LOG_ERR, "Error: The size of read devices data doesn't suffice.");
        return RET_PCI_SHORT_LINE;
    }
    word = static_cast<unsigned>(value & 0xFFFFu);
    clsMsg.Print(LOG_INF, "Bus/Dev/Fnc No: %04x", word);
    return 0;
}

bool CPCIDevice::SetConfigData(unsigned word) {
    const int i = count_;
    // The word packs 8 bits of bus, 5 of device and 3 of function: 0x00fa gives bus 00, device 1f,
    // function 2, so the file is <root>/00/1f.2.
    unsigned bus = word >> 8, dev = (word >> 3) & 0x1F, fnc = word & 7;
    char path[4096];
    FormatTo(path, sizeof path, "%s/%02x/%02x.%x", root_.c_str(), bus, dev, fnc);
    clsMsg.Print(LOG_INF, "config file   : %s", path);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        clsMsg.Print(LOG_WRN, "Warning: Cannot open configration file.(%s)", path);
        return false;
    }
    uint8_t buf[kConfigBytes];
    ssize_t n;
    do {
        n = read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    close(fd);
    // Covers a failed read (-1) as well as a short one; nothing has been stored yet, so slot i
    // stays free.
    if (n < kConfigBytes) {
        clsMsg.Print(LOG_WRN, "Warning: The size of read configration data doesn't suffice. (%s)", path);
        return false;
    }
    clsMsg.HexDump(LOG_INF, buf, kConfigBytes);
    // Configuration space is little-endian: bytes 86 80 read as 0x8086.
    auto le16 = [&buf](int off) { return static_cast<uint16_t>(buf[off] | (buf[off + 1] << 8)); };
    bus_[i] = static_cast<uint16_t>(bus);
    device_[i] = static_cast<uint16_t>(dev);
    function_[i] = static_cast<uint16_t>(fnc);
    vendor_[i] = le16(0x00);
    deviceId_[i] = le16(0x02);
    revision_[i] = buf[0x08];
    // Starts at 0x0A to take subclass and base class together, without the programming interface
    // byte at 0x09.
    class_[i] = le16(0x0A);
    subVendor_[i] = le16(0x2C);
    subDevice_[i] = le16(0x2E);
    for (int k = 0; k < kConfigBytes; ++k) config_[i][k] = buf[k];
    Print(i);
    ++count_;
    return true;
}

// A device whose configuration cannot be read is skipped and does not change the result. A bad
// line or a full table ends the walk with its code, but the devices stored before it stay
// available. With no device stored, RET_PCI_NONE replaces the earlier code.
int CPCIDevice::Get() {
    count_ = 0;
    clsMsg.Print(LOG_TRC, "========== getPCIDevID() Start ==========");
    std::string path = root_ + "/devices";
    std::FILE* fp = std::fopen(path.c_str(), "re");
    if (!fp) {
        clsMsg.Print(LOG_ERR, "Error: Cannot open devices file.(%s)", path.c_str());
        return RET_PCI_OPEN;
    }
    int ret = 0;
    sysutil::LineReader reader(fp, kDevicesLineMax);
    std::string line, rest;
    while (reader.next(line)) {
        // A line longer than the buffer is taken whole: its remainder is dropped.
        if (line.back() != '\n')
            while (reader.next(rest) && rest.back() != '\n') {}
        clsMsg.Print(LOG_TRC, "---------- device (%d) ----------", count_);
        // Checked before SetConfigData, which writes to slot count_ without a bound check of its
        // own.
        if (count_ >= kMaxPCIDevices) {
            clsMsg.Print(LOG_ERR, "Error: Number of device is out of range.\n");
            ret = RET_PCI_TOO_MANY;
            break;
        }
        sysutil::chomp(line);
        unsigned word = 0;
        ret = ParseDevices(line.c_str(), word);
        if (ret != 0) break;
        SetConfigData(word);
    }
    std::fclose(fp);
    if (count_ == 0) {
        clsMsg.Print(LOG_ERR, "Error: Cannot get device infomation.\n");
        return RET_PCI_NONE;
    }
    clsMsg.Print(LOG_TRC, "========== getPCIDevID() End ==========");
    return ret;
}

void CPCIDevice::Show() const {
    std::fputs("Bus:Dev.Fnc\tVendor:Device\tSubsystem\tClass\tRev.\n", stdout);
    for (int i = 0; i < count_; ++i)
        PrintTo(stdout, "%02x:%02x.%x\t\t%04x:%04x\t%04x:%04x\t%04x\t%02x\n", bus_[i], device_[i], function_[i],
                vendor_[i], deviceId_[i], subVendor_[i], subDevice_[i], class_[i], revision_[i]);
}

void CPCIDevice::Print(int i) const {
    clsMsg.Print(LOG_INF, "PCI device(%2d): %02x:%02x.%x %04x:%04x %04x:%04x %04x %02x", i, bus_[i], device_[i],
                 function_[i], vendor_[i], deviceId_[i], subVendor_[i], subDevice_[i], class_[i], revision_[i]);
}

}  // namespace drvsel
