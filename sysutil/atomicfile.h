// Replacing a file without ever leaving it truncated: the new content goes to
// a temporary file beside the target, which is renamed over it at commit.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace sysutil {

class AtomicFile {
public:
    // Prepares the replacement of `target`. The new file takes the mode and
    // owner of the existing target, or `newMode` when there is none yet.
    explicit AtomicFile(std::string target, mode_t newMode = 0644);
    ~AtomicFile();  // without commit(): the temporary file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool ok() const { return fd_ >= 0 && !failed_; }
    int error() const { return errno_; }
    bool write(std::string_view data);
    bool commit();  // flushes, renames into place; false leaves the target as it was

private:
    std::string target_;
    std::string tmp_;
    int fd_ = -1;
    int errno_ = 0;
    bool failed_ = false;
};

// Writes the whole content to `target` through an AtomicFile.
bool writeFileAtomic(const std::string& target, std::string_view content, mode_t newMode = 0644);

// Reads a whole regular file; false when it cannot be opened or read.
bool readFile(const std::string& path, std::string& content);

// Copies `from` to `to` (replacing `to` atomically, keeping `from`'s mode).
bool copyFile(const std::string& from, const std::string& to);

}  // namespace sysutil
