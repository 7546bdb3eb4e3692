/*
 * Builds the new content in a temporary file and renames it over the target, so a reader sees
 * either the old file or the whole new one. The constructor settles where the file really goes,
 * creates the temporary and gives it owner, mode and attributes before a byte is written; write()
 * then fills it and commit() syncs, closes and renames, in that order. A failure is remembered in
 * failed_, so later calls return false without touching anything. The free functions at the end
 * run that sequence for content in memory or read from another file.
 */
#include "sysutil/atomicfile.h"

#include "sysutil/fdio.h"
#include "sysutil/fileattrs.h"
#include "sysutil/linkwalk.h"
#include "sysutil/notice.h"
#include "sysutil/tempfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sysutil {

namespace {

bool readAllFd(int fd, std::string& content) {
    char buf[8192];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0) {
            content.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // Zero is end of file. On a read error the bytes already appended stay in `content`, so
        // callers must go by the result.
        return r == 0;
    }
}

void reportRefusal(const std::string& target, int err) {
    if (err == ELOOP)
        notice(target + " is a link in a loop or a chain of too many links; it is not replaced.");
    else if (err == ENOENT)
        notice(target + " is a link that leads to no file; it is not replaced.");
    else
        notice(target + " is a link that cannot be followed; it is not replaced.");
}

// Hands the old file's owner, mode and attributes to the new one at `fd`.
void inheritFromOld(const ReplaceTarget& where, mode_t newMode, int fd) {
    // The old link's mode and owner mean nothing for a regular file, so only its label is taken
    // over.
    if (where.isLink) {
        labelLikeLink(where.path, fd, newMode);
        return;
    }
    // O_NONBLOCK keeps a FIFO standing at the target from hanging the open; O_NOFOLLOW keeps a
    // link from being read in its place.
    int old = ::open(where.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // A file that exists but can't be opened still yields owner and mode through lstat;
    // keepAttributes then gets -1 and reports the extended attributes as lost.
    bool regular = old >= 0 ? ::fstat(old, &st) == 0 && S_ISREG(st.st_mode)
                            : ::lstat(where.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
        keepAttributes(old, st, fd, where.path);
    else
        labelAsNew(fd, where.path, newMode);
    if (old >= 0) ::close(old);
}

// Every failure to put a new file in place is told, whatever the caller
// makes of it: a writer that goes on without its file still leaves a trace
// of what went wrong in the log.
void reportFailure(const std::string& target, const char* step, int err) {
    notice(target + " cannot be written (" + step + ": " + std::strerror(err) + "); it is left as it was.");
}

}  // namespace

AtomicFile::AtomicFile(std::string target, mode_t newMode)
    : AtomicFile(std::move(target), ReplaceOptions{newMode, LinkPolicy::FollowTrusted, {}, -1}) {}

AtomicFile::AtomicFile(std::string target, const ReplaceOptions& o) : target_(std::move(target)) {
    ReplaceTarget where;
    if (int err = findReplaceTarget(target_, o.links == LinkPolicy::FollowTrusted, where)) {
        reportRefusal(target_, err);
        errno_ = err;
        failed_ = true;
        return;
    }
    dest_ = where.path;
    TempFile t;
    // A fixed temporary name is used as given, unless a followed link took
    // the file into another folder than the one the name was meant for.
    const bool movedAway = dest_ != target_ && dirOf(o.tempPath) == dirOf(target_) && dirOf(dest_) != dirOf(target_);
    if (!o.tempPath.empty() && !movedAway) {
        ::unlink(o.tempPath.c_str());  // a stale file, or a link planted there: never followed
        t = TempFile::createAt(o.tempPath);
    } else {
        t = TempFile::create(dirOf(dest_) + "/." + baseOf(dest_) + ".new", "");
    }
    if (!t.ok()) {
        errno_ = t.error();
        failed_ = true;
        reportFailure(target_, "new file", errno_);
        return;
    }
    if (o.attributesFrom >= 0) {
        struct stat st {};
        if (::fstat(o.attributesFrom, &st) == 0)
            keepAttributes(o.attributesFrom, st, t.fd(), dest_);
        else
            labelAsNew(t.fd(), dest_, o.newMode);
    } else {
        inheritFromOld(where, o.newMode, t.fd());
    }
    // This object needs a descriptor of its own that outlives `t`; dup does not carry the
    // close-on-exec flag over, so it is set again below.
    fd_ = dup(t.fd());
    tmp_ = t.release();
    if (fd_ >= 0) fcntl(fd_, F_SETFD, FD_CLOEXEC);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    // The name is cleared only after a successful rename, so an abandoned or failed replacement is
    // removed here.
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

bool AtomicFile::write(std::string_view data) {
    if (!ok()) return false;
    if (writeAll(fd_, data)) return true;
    // Saved before reporting, since the notice may itself change errno.
    errno_ = errno;
    failed_ = true;
    reportFailure(target_, "write", errno_);
    return false;
}

bool AtomicFile::commit() {
    if (!ok()) return false;
    // EINVAL means the descriptor's file cannot be synced at all, which is no reason to give up
    // the replacement.
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        errno_ = errno;
        failed_ = true;
        reportFailure(target_, "fsync", errno_);
        return false;
    }
    int rc = ::close(fd_);
    // Prevents a second close in the destructor and makes ok() false, so write() or commit() after
    // this point is refused, even after success.
    fd_ = -1;
    // Close comes first because it can still deliver a write error; if it does, the rename is
    // skipped and the old file stays.
    if (rc != 0 || ::rename(tmp_.c_str(), dest_.c_str()) != 0) {
        errno_ = errno;
        failed_ = true;
        reportFailure(target_, rc != 0 ? "close" : "rename", errno_);
        return false;
    }
    tmp_.clear();
    return true;
}

bool writeFileAtomic(const std::string& target, std::string_view content, mode_t newMode) {
    AtomicFile f(target, newMode);
    return f.write(content) && f.commit();
}

bool writeFileAtomic(const std::string& target, std::string_view content, const ReplaceOptions& options) {
    AtomicFile f(target, options);
    return f.write(content) && f.commit();
}

bool readFile(const std::string& path, std::string& content) {
    content.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool good = readAllFd(fd, content);
    ::close(fd);
    return good;
}

bool copyFile(const std::string& from, const std::string& to, LinkPolicy links) {
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string data;
    bool good = readAllFd(fd, data);
    if (good) {
        ReplaceOptions o;
        // `fd` must stay open until the AtomicFile has been constructed, as its attributes are
        // read through it.
        o.attributesFrom = fd;
        o.links = links;
        AtomicFile f(to, o);
        good = f.write(data) && f.commit();
    }
    ::close(fd);
    return good;
}

}  // namespace sysutil
