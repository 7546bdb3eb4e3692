// The probe file: created anew beside its final name and renamed into place
// (an older file, or a symbolic link planted under that name, is replaced and
// never followed), then appended to through the descriptor kept open.
#pragma once

#include <string>
#include <string_view>

namespace bootenv {

class ProbeFile {
public:
    ProbeFile() = default;
    ~ProbeFile();
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;

    // Creates `path` holding `header`. False when it cannot be created.
    bool create(const std::string& path, std::string_view header);
    bool append(std::string_view text);
    // Descriptor in append mode (for a tool's standard error); -1 when closed.
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void close();

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace bootenv
