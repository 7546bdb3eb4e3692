// Replacing a file without ever leaving it truncated: the new content goes to
// a temporary file beside the target, which is renamed over it at commit.
// The new file keeps what the old one carried (owner, group, mode, ACL,
// extended attributes, SELinux context), and a trusted symbolic link keeps
// standing: the file at its end is replaced (see linkwalk.h).
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace sysutil {

enum class LinkPolicy {
    FollowTrusted,  // follow links that stand in folders only root can write
    Replace,        // a link at the target is replaced by the file itself
};

struct ReplaceOptions {
    mode_t newMode = 0644;                    // for a file that did not exist
    LinkPolicy links = LinkPolicy::FollowTrusted;
    // A fixed name for the temporary file (whatever stands there is removed
    // first). When the target is a link followed into another folder, a
    // random name beside the file at its end is taken instead.
    std::string tempPath;
    // Owner, mode and attributes come from this open file instead of the
    // file being replaced (a copy keeps those of its original).
    int attributesFrom = -1;
};

class AtomicFile {
public:
    // Prepares the replacement of `target`. The new file takes the mode and
    // owner of the existing target, or `newMode` when there is none yet.
    explicit AtomicFile(std::string target, mode_t newMode = 0644);
    AtomicFile(std::string target, const ReplaceOptions& options);
    ~AtomicFile();  // without commit(): the temporary file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool ok() const { return fd_ >= 0 && !failed_; }
    int error() const { return errno_; }
    // The name the new file will stand at (the end of a followed link).
    const std::string& path() const { return dest_; }
    bool write(std::string_view data);
    bool commit();  // flushes, renames into place; false leaves the target as it was

private:
    std::string target_;
    std::string dest_;
    std::string tmp_;
    int fd_ = -1;
    int errno_ = 0;
    bool failed_ = false;
};

// Writes the whole content to `target` through an AtomicFile.
bool writeFileAtomic(const std::string& target, std::string_view content, mode_t newMode = 0644);
bool writeFileAtomic(const std::string& target, std::string_view content, const ReplaceOptions& options);

// Reads a whole regular file; false when it cannot be opened or read.
bool readFile(const std::string& path, std::string& content);

// Copies `from` to `to` (replacing `to` atomically); the copy keeps the owner,
// mode and attributes of `from`. With LinkPolicy::Replace a link standing at
// `to` is replaced by the copy, as removing `to` first would do, without
// losing the old file when the copy fails.
bool copyFile(const std::string& from, const std::string& to, LinkPolicy links = LinkPolicy::FollowTrusted);

}  // namespace sysutil
