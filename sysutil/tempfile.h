// Temporary files created exclusively: mode 0600, O_EXCL|O_NOFOLLOW, so a
// name planted beforehand (a symlink in /tmp, say) is never followed.
#pragma once

#include <string>
#include <string_view>

namespace sysutil {

class TempFile {
public:
    TempFile() = default;
    // Creates "<prefix><random number><suffix>", retrying with other
    // numbers while the name is taken. ok() tells whether it worked.
    static TempFile create(std::string_view prefix, std::string_view suffix = {});
    // Creates exactly `path`, exclusively; fails when anything stands there.
    static TempFile createAt(std::string path);
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    int error() const { return errno_; }

    bool write(std::string_view data);   // whole buffer or false
    std::string readAll() const;         // the file's current content (by path)
    void close();                        // closes the descriptor, keeps the file
    void remove();                       // closes and unlinks now
    std::string release();               // keeps the file for good; returns its path

private:
    int fd_ = -1;
    int errno_ = 0;
    std::string path_;
};

// A pseudo-random number for temporary names (non-negative).
long tempNumber();

}  // namespace sysutil
