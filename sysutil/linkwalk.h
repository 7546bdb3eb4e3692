// Where a file that is to be replaced really is. A symbolic link in a folder
// that only root (or this program's own user) can write was put there on
// purpose - /etc/resolv.conf pointing at a resolver's run-time file, say - and
// the file at its end is the one to replace, so the link stays. A link in a
// folder that others can write (such as /tmp) may have been planted: it is
// never followed, and the name itself is replaced.
#pragma once

#include <string>

namespace sysutil {

// Links followed for one name before it counts as a loop (the kernel's own
// limit for one path walk).
constexpr int kMaxLinkHops = 40;

// Whether only root or this program's user can create or rename entries in
// `dir` (owned by one of them, no write right for group or others).
bool onlyOwnerWrites(const std::string& dir);

struct ReplaceTarget {
    std::string path;     // the name to put the new file at
    bool isLink = false;  // it is a link that is replaced itself
};

// Resolves `name`. With `follow`, trusted links are followed to their end.
// Returns 0, ENOENT for a link that leads to no file, ELOOP for a loop or a
// chain longer than kMaxLinkHops, or another errno of the walk. A missing
// `name` itself is no error: the new file will be created there.
int findReplaceTarget(const std::string& name, bool follow, ReplaceTarget& out);

std::string dirOf(const std::string& path);
std::string baseOf(const std::string& path);

}  // namespace sysutil
