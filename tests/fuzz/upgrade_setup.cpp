// Refitter's setup file: its lines read and handed, one by one, to a
// recording step instead of the shell (some "fail", so the stop on a failed
// line is taken too), under an install root in a private directory. The
// input also serves as Refitter's own path, from which the root is taken.
#include "fuzz_support.h"
#include "upgrade/refitter.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::vector<std::string> gRan;

sysutil::SpawnResult recordLine(const std::string& line) {
    if (line.size() > upgrade::kMaxSetupLine || line.find('\n') != std::string::npos) __builtin_trap();
    gRan.push_back(line);
    sysutil::SpawnResult r;
    r.started = true;
    r.waitStatus = line.size() % 5 == 4 ? 1 << 8 : 0;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string root = [] {
        std::string r = qpxfuzz::workPath("root");
        std::filesystem::create_directories(r + "/tmp");
        std::filesystem::create_directories(r + "/log");
        for (const char* d : {"", "/tmp", "/log"}) ::chmod((r + d).c_str(), 0755);
        return r;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto r = upgrade::installRoot(text, "/srv/agent")) {
        if (r->size() > upgrade::kMaxOwnPath + 11) __builtin_trap();
        (void)upgrade::emptyInstallRoot(*r);
    }

    const std::string setup = upgrade::setupFilePath(root);
    qpxfuzz::putFile(setup, data, size);
    ::chmod(setup.c_str(), 0644);
    gRan.clear();
    upgrade::UpgradeLog log(upgrade::upgradeLogPath(root));
    log.open();
    int st = upgrade::runSetup(root, log, root, recordLine);
    if (st != 0 && st != upgrade::kFailStatus) __builtin_trap();
    if (st == 0 && gRan.empty()) __builtin_trap();
    log.close();
    std::remove(upgrade::upgradeLogPath(root).c_str());
    return 0;
}
