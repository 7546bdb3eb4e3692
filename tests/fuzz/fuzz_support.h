// Shared pieces of the fuzz targets: a private work directory for the
// parsers that read or write files, and the input as a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qpxfuzz {

// A directory of this process alone (mkdtemp under $TMPDIR or /tmp), made on
// first use and removed with everything in it when the process ends.
inline const std::string& workDir() {
    // Never destroyed: the exit handler that removes the directory runs
    // after the static destructors.
    static const std::string* dir = [] {
        const char* base = std::getenv("TMPDIR");
        auto* d = new std::string(std::string(base && *base ? base : "/tmp") + "/qpxfuzz.XXXXXX");
        if (!::mkdtemp(d->data())) std::abort();
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(workDir(), ec); });
        return d;
    }();
    return *dir;
}

inline std::string workPath(const char* name) { return workDir() + "/" + name; }

// Writes exactly the bytes given (NULs included), replacing the file.
inline void putFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

inline void putFile(const std::string& path, const std::string& text) {
    putFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The input as a read-only stream (a copy: fmemopen needs a writable buffer).
class InputStream {
public:
    InputStream(const std::uint8_t* data, std::size_t size) : copy_(reinterpret_cast<const char*>(data), size) {
        if (size) {
            f_ = ::fmemopen(copy_.data(), copy_.size(), "r");
        } else {
            // fmemopen refuses a zero-sized buffer: the empty input is a pipe
            // whose writing end is closed.
            int p[2];
            if (::pipe(p) != 0) std::abort();
            ::close(p[1]);
            f_ = ::fdopen(p[0], "r");
        }
        if (!f_) std::abort();
    }
    ~InputStream() { std::fclose(f_); }
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    std::FILE* get() const { return f_; }

private:
    std::string copy_;
    std::FILE* f_;
};

// Removes every file of the work directory (between inputs).
inline void clearWorkDir() {
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(workDir(), ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace qpxfuzz
