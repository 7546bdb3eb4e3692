/*
 * Publishes a file with its header already in it, then appends through one descriptor that create
 * sets up and close or the destructor gives back.
 */
#include "bootenv/probefile.h"

#include "sysutil/fdio.h"
#include "sysutil/tempfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bootenv {

ProbeFile::~ProbeFile() { close(); }

void ProbeFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ProbeFile::create(const std::string& path, std::string_view header) {
    // From here on a failed create leaves no descriptor, so append returns false.
    close();
    sysutil::TempFile tmp = sysutil::TempFile::create(path + ".", ".tmp");
    if (!tmp.ok()) return false;
    // Readable like any log the boot environment leaves in /tmp.
    if (::fchmod(tmp.fd(), 0644) != 0 || !tmp.write(header)) return false;
    // `tmp` owns its own descriptor; the duplicate is the one that stays open after it.
    int fd = ::dup(tmp.fd());
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (::fcntl(fd, F_SETFL, O_APPEND) != 0 || std::rename(tmp.path().c_str(), path.c_str()) != 0) {
        ::close(fd);
        return false;  // the temporary file goes with `tmp`
    }
    // The file now bears its final name, so `tmp` must give up its claim to it.
    tmp.release();
    fd_ = fd;
    path_ = path;
    return true;
}

bool ProbeFile::append(std::string_view text) {
    return fd_ >= 0 && sysutil::writeAll(fd_, text);
}

}  // namespace bootenv
