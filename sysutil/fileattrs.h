// What a file's inode carries besides its content - owner, group, mode,
// POSIX ACL, extended attributes, SELinux context - handed on to the new file
// that replaces it. A part that cannot be handed on is reported through
// notice() and the rest still goes on: the content is never held back by it.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace sysutil {

// The kernel's limits for one file's attribute name list and for one value.
constexpr std::size_t kXattrListMax = 65536;
constexpr std::size_t kXattrValueMax = 65536;

// Gives `dstFd` (the new file that will be renamed to `path`) the owner,
// group, mode, extended attributes, ACL and SELinux context of the old file:
// `srcFd` open on it (or -1 when it could not be opened) and `st` its status.
void keepAttributes(int srcFd, const struct stat& st, int dstFd, const std::string& path);

// For a new file at `path` that replaces a symbolic link: mode `mode` and,
// with SELinux, the context the link had.
void labelLikeLink(const std::string& link, int dstFd, mode_t mode);

// For a file new at `path`: mode `mode` and, with SELinux, the policy's
// default context for the path.
void labelAsNew(int dstFd, const std::string& path, mode_t mode);

}  // namespace sysutil
