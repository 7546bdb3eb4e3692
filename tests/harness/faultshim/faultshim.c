/* A preload library that makes one chosen file-changing call of a program
 * fail, or kills the program at that call.
 *
 * Counted calls ("mutating calls"), in the process that was started with the
 * library (children after fork pass through untouched):
 *   open / open64 / openat / openat64 / creat / fopen / fopen64 when they may
 *   create or change a file (write access, O_CREAT, O_TRUNC, O_APPEND);
 *   write / pwrite / writev on a regular file (also what stdio streams opened
 *   through fopen write: such streams are built on these calls);
 *   rename / renameat / renameat2; fsync / fdatasync.
 *
 * Environment:
 *   FAULTSHIM_PROG    act only in a program of this name (its argv[0] base)
 *   FAULTSHIM_LOG     append "N<TAB>call<TAB>path<TAB>flags" for every counted
 *                     call (flags: the open flags in hex, "-" for other calls)
 *   FAULTSHIM_AT      the number (from 1) of the call to fault; unset: none
 *   FAULTSHIM_ACTION  ENOSPC, EROFS or EIO (the call fails with that error
 *                     and does nothing) or KILL (SIGKILL before the call)
 *   FAULTSHIM_SNAP    a folder: at every rename the complete new file is
 *                     copied there as "N" first (the content that rename puts
 *                     in place), so a test knows every version a file held
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define SHIM_PATH_MAX 4096

static int gActive;       /* this process is the one to count in */
static pid_t gOwner;
static long gCount;
static long gAt;
static int gErr;          /* errno to fail with; 0 with gKill */
static int gKill;
static int gLogFd = -1;
static const char* gSnap;

static void shimInit(void) __attribute__((constructor));

static void shimInit(void) {
    const char* prog = getenv("FAULTSHIM_PROG");
    extern char* program_invocation_short_name;
    if (!prog || strcmp(prog, program_invocation_short_name) != 0) return;
    gActive = 1;
    gOwner = getpid();
    const char* at = getenv("FAULTSHIM_AT");
    gAt = at ? strtol(at, NULL, 10) : 0;
    const char* action = getenv("FAULTSHIM_ACTION");
    if (!action || strcmp(action, "KILL") == 0) gKill = 1;
    else if (strcmp(action, "ENOSPC") == 0) gErr = ENOSPC;
    else if (strcmp(action, "EROFS") == 0) gErr = EROFS;
    else gErr = EIO;
    const char* log = getenv("FAULTSHIM_LOG");
    if (log) gLogFd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    gSnap = getenv("FAULTSHIM_SNAP");
}

static int counting(void) { return gActive && getpid() == gOwner; }

static void rawWrite(int fd, const char* s, size_t n) {
    while (n > 0) {
        long w = syscall(SYS_write, fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= (size_t)w;
    }
}

static void fdPath(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    long n = syscall(SYS_readlinkat, AT_FDCWD, link, out, size - 1);
    if (n < 0) n = 0;
    out[n] = '\0';
}

static void snapshot(long n, const char* from) {
    char dest[SHIM_PATH_MAX];
    snprintf(dest, sizeof dest, "%s/%ld", gSnap, n);
    int in = (int)syscall(SYS_openat, AT_FDCWD, from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    int out = (int)syscall(SYS_openat, AT_FDCWD, dest, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
        char buf[8192];
        long r;
        while ((r = syscall(SYS_read, in, buf, sizeof buf)) > 0) rawWrite(out, buf, (size_t)r);
        syscall(SYS_close, out);
    }
    syscall(SYS_close, in);
}

/* Counts one call; returns -1 (errno set) when this call is to fail. */
static int step(const char* call, const char* path, const char* renameFrom, int flags) {
    if (!counting()) return 0;
    long n = ++gCount;
    if (gLogFd >= 0) {
        char line[SHIM_PATH_MAX + 64];
        char fl[16] = "-";
        if (flags >= 0) snprintf(fl, sizeof fl, "%x", (unsigned)flags);
        int len = snprintf(line, sizeof line, "%ld\t%s\t%.4000s\t%s\n", n, call, path ? path : "", fl);
        if (len > (int)sizeof line - 1) len = (int)sizeof line - 1;
        if (len > 0) rawWrite(gLogFd, line, (size_t)len);
    }
    if (n == gAt) {
        if (gKill) {
            kill(getpid(), SIGKILL);
            for (;;) pause();
        }
        errno = gErr;
        return -1;
    }
    if (renameFrom && gSnap) snapshot(n, renameFrom);
    return 0;
}

static int writesFile(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

static int regularFd(int fd) {
    struct stat st;
    return syscall(SYS_fstat, fd, &st) == 0 && S_ISREG(st.st_mode);
}

static void* real(const char* name) { return dlsym(RTLD_NEXT, name); }

#define REAL(name) static __typeof__(&name) real_##name; \
    if (!real_##name) real_##name = (__typeof__(&name))real(#name)

static char* absPath(int dirfd, const char* path, char* buf, size_t size) {
    if (!path) return (char*)"";
    if (path[0] == '/' || dirfd != AT_FDCWD) {
        snprintf(buf, size, "%s", path);
    } else {
        char cwd[SHIM_PATH_MAX];
        long n = syscall(SYS_getcwd, cwd, sizeof cwd);
        snprintf(buf, size, "%.2000s/%.2000s", n > 0 ? cwd : ".", path);
    }
    return buf;
}

/* The mode argument of an open call, present only when it creates a file. */
#define OPEN_MODE(mode, flags)                      \
    mode_t mode = 0;                                \
    if ((flags) & (O_CREAT | O_TMPFILE)) {          \
        va_list ap;                                 \
        va_start(ap, flags);                        \
        mode = va_arg(ap, mode_t);                  \
        va_end(ap);                                 \
    }

static int openCommon(const char* call, int dirfd, const char* path, int flags) {
    if (!writesFile(flags)) return 0;
    char buf[SHIM_PATH_MAX];
    return step(call, absPath(dirfd, path, buf, sizeof buf), NULL, flags);
}

int open(const char* path, int flags, ...) {
    REAL(open);
    OPEN_MODE(mode, flags);
    if (openCommon("open", AT_FDCWD, path, flags) < 0) return -1;
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    REAL(open64);
    OPEN_MODE(mode, flags);
    if (openCommon("open", AT_FDCWD, path, flags) < 0) return -1;
    return real_open64(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    REAL(openat);
    OPEN_MODE(mode, flags);
    if (openCommon("open", dirfd, path, flags) < 0) return -1;
    return real_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    REAL(openat64);
    OPEN_MODE(mode, flags);
    if (openCommon("open", dirfd, path, flags) < 0) return -1;
    return real_openat64(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

ssize_t write(int fd, const void* data, size_t n) {
    REAL(write);
    if (counting() && regularFd(fd)) {
        char p[SHIM_PATH_MAX];
        fdPath(fd, p, sizeof p);
        if (step("write", p, NULL, -1) < 0) return -1;
    }
    return real_write(fd, data, n);
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t off) {
    REAL(pwrite);
    if (counting() && regularFd(fd)) {
        char p[SHIM_PATH_MAX];
        fdPath(fd, p, sizeof p);
        if (step("write", p, NULL, -1) < 0) return -1;
    }
    return real_pwrite(fd, data, n, off);
}

ssize_t writev(int fd, const struct iovec* iov, int cnt) {
    REAL(writev);
    if (counting() && regularFd(fd)) {
        char p[SHIM_PATH_MAX];
        fdPath(fd, p, sizeof p);
        if (step("write", p, NULL, -1) < 0) return -1;
    }
    return real_writev(fd, iov, cnt);
}

static int renameStep(int olddir, const char* from, int newdir, const char* to) {
    char f[SHIM_PATH_MAX], t[SHIM_PATH_MAX];
    absPath(olddir, from, f, sizeof f);
    return step("rename", absPath(newdir, to, t, sizeof t), f, -1);
}

int rename(const char* from, const char* to) {
    REAL(rename);
    if (renameStep(AT_FDCWD, from, AT_FDCWD, to) < 0) return -1;
    return real_rename(from, to);
}

int renameat(int od, const char* from, int nd, const char* to) {
    REAL(renameat);
    if (renameStep(od, from, nd, to) < 0) return -1;
    return real_renameat(od, from, nd, to);
}

int renameat2(int od, const char* from, int nd, const char* to, unsigned flags) {
    REAL(renameat2);
    if (renameStep(od, from, nd, to) < 0) return -1;
    return real_renameat2(od, from, nd, to, flags);
}

int fsync(int fd) {
    REAL(fsync);
    if (counting()) {
        char p[SHIM_PATH_MAX];
        fdPath(fd, p, sizeof p);
        if (step("fsync", p, NULL, -1) < 0) return -1;
    }
    return real_fsync(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync);
    if (counting()) {
        char p[SHIM_PATH_MAX];
        fdPath(fd, p, sizeof p);
        if (step("fsync", p, NULL, -1) < 0) return -1;
    }
    return real_fdatasync(fd);
}

/* stdio streams opened for writing: the C library writes them through its
 * own internal calls, which a preload library cannot see; such a stream is
 * rebuilt on the calls above instead. */

static ssize_t cookieRead(void* c, char* buf, size_t n) {
    return read((int)(intptr_t)c, buf, n);
}

static ssize_t cookieWrite(void* c, const char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = write((int)(intptr_t)c, buf + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? (ssize_t)done : -1;
        }
        done += (size_t)w;
    }
    return (ssize_t)done;
}

static int cookieSeek(void* c, off64_t* off, int whence) {
    off64_t r = lseek64((int)(intptr_t)c, *off, whence);
    if (r < 0) return -1;
    *off = r;
    return 0;
}

static int cookieClose(void* c) { return close((int)(intptr_t)c); }

static FILE* openStream(const char* path, const char* mode, FILE* (*realFopen)(const char*, const char*)) {
    int flags = 0;
    int plus = strchr(mode, '+') != NULL;
    switch (mode[0]) {
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default:
        if (!plus) return realFopen(path, mode);
        flags = O_RDWR;
    }
    if (strchr(mode, 'e')) flags |= O_CLOEXEC;
    if (strchr(mode, 'x')) flags |= O_EXCL;
    int fd = open(path, flags, 0666);
    if (fd < 0) return NULL;
    cookie_io_functions_t io = {cookieRead, cookieWrite, cookieSeek, cookieClose};
    char m[8];
    snprintf(m, sizeof m, "%c%s", mode[0], plus ? "+" : "");
    FILE* f = fopencookie((void*)(intptr_t)fd, m, io);
    if (!f) close(fd);
    return f;
}

FILE* fopen(const char* path, const char* mode) {
    REAL(fopen);
    if (!counting()) return real_fopen(path, mode);
    return openStream(path, mode, real_fopen);
}

FILE* fopen64(const char* path, const char* mode) {
    REAL(fopen64);
    if (!counting()) return real_fopen64(path, mode);
    return openStream(path, mode, real_fopen64);
}
