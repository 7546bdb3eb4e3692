/*
 * Finds the name a replacement must be renamed to, by walking symbolic links one hop at a time.
 * Each link is judged by the folder it stands in, so the walk can stop halfway and name a link in
 * the chain as the thing to replace.
 */
#include "sysutil/linkwalk.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace sysutil {

std::string dirOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool onlyOwnerWrites(const std::string& dir) {
    struct stat st {};
    // stat follows links, so a linked folder is judged by the real one; a folder that can't be
    // examined counts as writable by others.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int findReplaceTarget(const std::string& name, bool follow, ReplaceTarget& out) {
    std::string cur = name;
    for (int hop = 0;; ++hop) {
        struct stat st {};
        if (::lstat(cur.c_str(), &st) != 0) {
            if (hop > 0) return errno;  // a link to nothing (ENOENT) or through a non-folder
            out = {cur, false};         // a new file (or a path the creation will refuse)
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = {cur, false};
            return 0;
        }
        const std::string dir = dirOf(cur);
        if (!follow || !onlyOwnerWrites(dir)) {
            out = {cur, true};
            return 0;
        }
        // At hop 40, forty links have been followed and `cur` is one more.
        if (hop == kMaxLinkHops) return ELOOP;
        char buf[PATH_MAX];
        ssize_t n = ::readlink(cur.c_str(), buf, sizeof buf);
        if (n < 0) return errno;
        // readlink cuts a long target without telling, so a full buffer counts as too long.
        if (static_cast<std::size_t>(n) >= sizeof buf) return ENAMETOOLONG;
        std::string next(buf, static_cast<std::size_t>(n));
        if (next.empty()) return ENOENT;
        // A relative target starts from the link's folder: ../run/x in /etc becomes /etc/../run/x.
        // For "/" the prefix is empty, avoiding "//x".
        cur = next[0] == '/' ? next : (dir == "/" ? "" : dir) + "/" + next;
    }
}

}  // namespace sysutil
