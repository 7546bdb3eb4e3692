// A folder of a test's own under /tmp (0700, made with mkdtemp), removed with
// everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace sysutil_test {

struct ScratchDir {
    std::filesystem::path dir;
    explicit ScratchDir(const char* prefix = "sysutil_test") {
        std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
        dir = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(const std::string& n) const { return (dir / n).string(); }
};

}  // namespace sysutil_test
