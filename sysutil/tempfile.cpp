/*
 * Creates files that must not exist yet and ties each to an object holding its descriptor and
 * path. On failure both creators return an object whose descriptor is still -1, with errno kept in
 * it. The path outlives the descriptor: after close() the content can still be read back, and the
 * destructor still unlinks the file unless release() has handed the path to the caller.
 */
#include "sysutil/tempfile.h"

#include "sysutil/fdio.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace sysutil {

long tempNumber() {
    static std::mt19937_64 gen{std::random_device{}() ^ static_cast<unsigned long>(getpid())};
    // Keeps the low 31 bits, so the result lies in 0..2147483647 and stays non-negative even where
    // long has 32 bits.
    return static_cast<long>(gen() & 0x7fffffffUL);
}

TempFile TempFile::create(std::string_view prefix, std::string_view suffix) {
    TempFile t;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        name += std::to_string(tempNumber());
        name += suffix;
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fchmod(fd, 0600);  // whatever the umask said
            t.fd_ = fd;
            t.path_ = std::move(name);
            return t;
        }
        t.errno_ = errno;
        // Only a taken name is worth another number; other errors end the loop at once.
        if (errno != EEXIST) break;
    }
    return t;
}

TempFile TempFile::createAt(std::string path) {
    TempFile t;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        t.errno_ = errno;
        return t;
    }
    fchmod(fd, 0600);
    t.fd_ = fd;
    t.path_ = std::move(path);
    return t;
}

TempFile::~TempFile() { remove(); }

TempFile::TempFile(TempFile&& o) noexcept : fd_(o.fd_), errno_(o.errno_), path_(std::move(o.path_)) {
    // The source must forget the path too, or its destructor would unlink the file now owned here.
    o.fd_ = -1;
    o.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& o) noexcept {
    if (this != &o) {
        // Unlinks the file held so far, before its path is overwritten.
        remove();
        fd_ = o.fd_;
        errno_ = o.errno_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
        o.path_.clear();
    }
    return *this;
}

bool TempFile::write(std::string_view data) {
    if (fd_ < 0) return false;
    if (writeAll(fd_, data)) return true;
    errno_ = errno;
    return false;
}

std::string TempFile::readAll() const {
    std::string out;
    if (path_.empty()) return out;
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    ssize_t r;
    // An interrupted read is retried; end of file or another error ends the loop, keeping what was
    // read.
    while ((r = ::read(fd, buf, sizeof buf)) > 0 || (r < 0 && errno == EINTR))
        if (r > 0) out.append(buf, static_cast<std::size_t>(r));
    ::close(fd);
    return out;
}

void TempFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TempFile::remove() {
    close();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

std::string TempFile::release() {
    close();
    std::string p = std::move(path_);
    path_.clear();
    return p;
}

}  // namespace sysutil
