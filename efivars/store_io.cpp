/*
 * Implements the store's file operations with POSIX calls and holds the pointer to the backend in
 * use. Each transfer is a single read or write with no retry loop, so a short count reaches the
 * caller, who compares it with the size requested.
 */
#include "store_io.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvk {

IoResult PosixStoreIo::read_file(const std::string& path, void* buf, std::size_t n) {
    IoResult r;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.err = errno;
        return r;
    }
    r.opened = true;
    ssize_t got = ::read(fd, buf, n);
    r.err = errno;
    if (got > 0) r.count = static_cast<std::size_t>(got);
    // A full transfer leaves errno unspecified, so any stale value is cleared.
    if (got >= 0 && static_cast<std::size_t>(got) == n) r.err = 0;
    ::close(fd);
    return r;
}

IoResult PosixStoreIo::write_file(const std::string& path, const void* buf, std::size_t n) {
    IoResult r;
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        r.err = errno;
        return r;
    }
    r.opened = true;
    ssize_t put = ::write(fd, buf, n);
    r.err = errno;
    if (put > 0) r.count = static_cast<std::size_t>(put);
    if (put >= 0 && static_cast<std::size_t>(put) == n) r.err = 0;
    ::close(fd);
    return r;
}

bool PosixStoreIo::list_dir(const std::string& path, std::vector<DirItem>& out, int& err) {
    out.clear();
    DIR* d = ::opendir(path.c_str());
    if (!d) {
        err = errno;
        return false;
    }
    while (struct dirent* de = ::readdir(d)) {
        DirItem it;
        it.name = de->d_name;
        if (de->d_type == DT_DIR) {
            it.is_dir = true;
        } else if (de->d_type == DT_UNKNOWN) {
            // Some file systems do not report a type, so it is looked up here. Links are not
            // followed, matching the DT_DIR case, where a link to a directory does not count
            // either.
            struct stat st {};
            it.is_dir = ::fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back(std::move(it));
    }
    ::closedir(d);
    return true;
}

namespace {
PosixStoreIo g_posix;
StoreIo* g_io = &g_posix;
}  // namespace

StoreIo& store_io() { return *g_io; }
// The pointer is not owned, so io must outlive its use.
void set_store_io(StoreIo* io) { g_io = io ? io : &g_posix; }

}  // namespace nvk
