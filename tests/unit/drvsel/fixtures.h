// Small fixtures for the drvpick tests: a scratch directory, a fabricated
// /proc/bus/pci tree, driver list files, and capture of log messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drvsel_test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

struct FakeDevice {
    unsigned word;                 // bus << 8 | device << 3 | function
    uint16_t vendor, device;
    uint16_t subVendor = 0, subDevice = 0;
    uint16_t classId = 0x0200;
    uint8_t revision = 0;
    std::size_t configSize = 64;   // bytes in the configuration file (0: no file)
    std::vector<std::pair<int, uint8_t>> bytes = {};  // extra configuration bytes
};

// Writes <dir>/devices and <dir>/<bus>/<dev>.<fn> for each device.
void writePciTree(const std::string& dir, const std::vector<FakeDevice>& devices);

// A driver list: the version line (none when empty), comment lines up to
// five header lines, then the data lines.
std::string driverList(const std::string& version, const std::vector<std::string>& lines);

// Collects the messages printed through clsMsg while alive.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    bool has(const std::string& text) const;  // some message contains text
    const std::vector<std::string>& all() const { return messages_; }

private:
    std::vector<std::string> messages_;
};

}  // namespace drvsel_test
