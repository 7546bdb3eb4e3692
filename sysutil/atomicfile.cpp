#include "sysutil/atomicfile.h"

#include "sysutil/fdio.h"
#include "sysutil/tempfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sysutil {

namespace {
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
}  // namespace

AtomicFile::AtomicFile(std::string target, mode_t newMode) : target_(std::move(target)) {
    TempFile t = TempFile::create(dirOf(target_) + "/." + baseOf(target_) + ".new", "");
    if (!t.ok()) {
        errno_ = t.error();
        failed_ = true;
        return;
    }
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        fchmod(t.fd(), st.st_mode & 07777);
        if (fchown(t.fd(), st.st_uid, st.st_gid) != 0) { /* keep our owner */ }
    } else {
        fchmod(t.fd(), newMode);
    }
    fd_ = dup(t.fd());
    tmp_ = t.release();
    if (fd_ >= 0) fcntl(fd_, F_SETFD, FD_CLOEXEC);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

bool AtomicFile::write(std::string_view data) {
    if (!ok()) return false;
    if (writeAll(fd_, data)) return true;
    errno_ = errno;
    failed_ = true;
    return false;
}

bool AtomicFile::commit() {
    if (!ok()) return false;
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        errno_ = errno;
        failed_ = true;
        return false;
    }
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 || ::rename(tmp_.c_str(), target_.c_str()) != 0) {
        errno_ = errno;
        failed_ = true;
        return false;
    }
    tmp_.clear();
    return true;
}

bool writeFileAtomic(const std::string& target, std::string_view content, mode_t newMode) {
    AtomicFile f(target, newMode);
    return f.write(content) && f.commit();
}

bool readFile(const std::string& path, std::string& content) {
    content.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[8192];
    bool good = true;
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0) { content.append(buf, static_cast<std::size_t>(r)); continue; }
        if (r < 0 && errno == EINTR) continue;
        good = (r == 0);
        break;
    }
    ::close(fd);
    return good;
}

bool copyFile(const std::string& from, const std::string& to) {
    std::string data;
    if (!readFile(from, data)) return false;
    struct stat st {};
    mode_t mode = (::stat(from.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    AtomicFile f(to, mode);
    return f.write(data) && f.commit();
}

}  // namespace sysutil
