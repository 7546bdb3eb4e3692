/*
 * Puts on disk the input that the drvsel tests read and collects the output they check. A
 * ScratchDir owns a fresh directory under /tmp and removes it with its contents when it goes out
 * of scope. writePciTree lays out a device tree in a given directory, while driverList only builds
 * text, which a test then stores with ScratchDir::write.
 */
#include "fixtures.h"

#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace drvsel_test {

ScratchDir::ScratchDir() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/drvsel-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    // With the error_code form a failed removal is ignored instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
    std::filesystem::path p(file(name));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ScratchDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writePciTree(const std::string& dir, const std::vector<FakeDevice>& devices) {
    std::filesystem::create_directories(dir);
    std::ofstream list(dir + "/devices", std::ios::trunc);
    for (const FakeDevice& d : devices) {
        char line[128];
        std::snprintf(line, sizeof line, "%04x\t%04x%04x\t0\t        fe000000\t0\tdriver\n", d.word, d.vendor,
                      d.device);
        list << line;
        if (d.configSize == 0) continue;
        // At least 64 bytes, so that the header stores up to 0x2f fit; a configSize of 48 still
        // puts only the first 48 in the file.
        std::vector<uint8_t> cfg(std::max<std::size_t>(d.configSize, 64), 0);
        auto put16 = [&cfg](int off, uint16_t v) {
            cfg[off] = static_cast<uint8_t>(v & 0xFF);
            cfg[off + 1] = static_cast<uint8_t>(v >> 8);
        };
        put16(0x00, d.vendor);
        put16(0x02, d.device);
        cfg[0x08] = d.revision;
        put16(0x0A, d.classId);
        put16(0x2C, d.subVendor);
        put16(0x2E, d.subDevice);
        // Applied after the header fields, so an extra byte at the same offset wins.
        for (auto [off, v] : d.bytes) cfg[off] = v;
        char sub[32];
        std::snprintf(sub, sizeof sub, "%02x", d.word >> 8);
        char name[32];
        // Word 0xff09 gives the file ff/01.1: bus 0xff, and 0x09 splits into device 1 and function
        // 1.
        std::snprintf(name, sizeof name, "%02x.%x", (d.word >> 3) & 0x1F, d.word & 7);
        std::filesystem::create_directories(dir + "/" + sub);
        std::ofstream c(dir + "/" + sub + "/" + name, std::ios::binary | std::ios::trunc);
        c.write(reinterpret_cast<const char*>(cfg.data()), static_cast<std::streamsize>(d.configSize));
    }
}

std::string driverList(const std::string& version, const std::vector<std::string>& lines) {
    std::string out;
    int header = 0;
    if (!version.empty()) {
        out += "# Format Version : " + version + "\n";
        ++header;
    }
    // A version line counts towards the five, so four comment lines follow it.
    for (; header < 5; ++header) out += "# comment\n";
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

MessageCapture::MessageCapture() { drvsel::clsMsg.SetCapture(&messages_); }
MessageCapture::~MessageCapture() { drvsel::clsMsg.SetCapture(nullptr); }

bool MessageCapture::has(const std::string& text) const {
    for (const std::string& m : messages_)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace drvsel_test
