#include "upgrade/refitter.h"

#include "sysutil/linereader.h"
#include "sysutil/spawn.h"
#include "sysutil/version.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace upgrade {

volatile std::sig_atomic_t gTerminated = 0;

extern "C" void terminate(int sig) { gTerminated = sig; }

std::optional<std::string> installRoot(std::string_view ownPath, std::string_view cwd) {
    if (ownPath.empty() || ownPath.size() > kMaxOwnPath) return std::nullopt;
    // A bare name was found through PATH: it tells nothing about where we live.
    if (ownPath.find('/') == std::string_view::npos) return std::nullopt;
    std::string full;
    if (ownPath.front() != '/') {
        // Relative to where we were started; we leave that directory soon.
        full.assign(cwd);
        if (full.empty() || full.front() != '/') return std::nullopt;
        if (full.back() != '/') full.push_back('/');
    }
    full.append(ownPath);
    std::size_t at = full.find(kWorkDirMark);
    if (at == std::string::npos) return std::nullopt;
    return full.substr(0, at);
}

bool emptyInstallRoot(std::string_view root) { return root.find_first_not_of('/') == std::string_view::npos; }

std::string upgradeLogPath(const std::string& root) { return root + "/log/upgrade.log"; }
std::string setupFilePath(const std::string& root) { return root + "/tmp/setup.inf"; }

bool UpgradeLog::open() {
    if (fp_log) return true;
    // An explicit mode, whatever the file-creation mask of the caller.
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    fp_log = ::fdopen(fd, "a");
    if (!fp_log) ::close(fd);
    return fp_log != nullptr;
}

void UpgradeLog::close() {
    if (fp_log) std::fclose(fp_log);
    fp_log = nullptr;
}

void UpgradeLog::line(const std::string& text) {
    if (!fp_log) return;
    std::fputs(text.c_str(), fp_log);
    std::fflush(fp_log);
}

bool installTerminateHandler() {
    struct sigaction sa {};
    sa.sa_handler = terminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

namespace {

std::string num(long v) { return std::to_string(v); }

struct SetupFile {
    std::FILE* fp_inf = nullptr;
    ~SetupFile() { close(); }
    void close() {
        if (fp_inf) std::fclose(fp_inf);
        fp_inf = nullptr;
    }
};

// After SIGTERM: record it, close both files, end.
int stopOnTerminate(UpgradeLog& log, SetupFile& inf) {
    log.open();
    log.line("terminate signal = " + num(gTerminated) + "\n");
    log.close();
    inf.close();
    return kFailStatus;
}

}  // namespace

namespace {

// Why `st` (of `path`) is not to be trusted, or nothing.
std::optional<std::string> distrust(const std::string& path, const struct stat& st) {
    if (st.st_uid != kTrustedOwner) return path + " is not owned by root";
    if (st.st_mode & kUntrustedWriteBits) return path + " is writable by group or others";
    return std::nullopt;
}

// The folder above `dir` (an absolute path without a trailing slash), or "/".
std::string parentOf(const std::string& dir) {
    std::size_t slash = dir.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

int refuse(UpgradeLog& log, const std::string& why) {
    log.line("setup.inf refused: " + why + "\n");
    log.close();
    return -1;
}

}  // namespace

int openSetupFile(const std::string& root, UpgradeLog& log, const std::string& trustedTop) {
    const std::string path = setupFilePath(root);
    // The folders as they really are (links in the install path resolved),
    // so that each one checked is the one the file is opened in.
    std::vector<char> real(PATH_MAX + 1);
    if (!::realpath((root + "/tmp").c_str(), real.data())) {
        log.line("setup.inf open error = " + num(errno) + "\n");
        log.close();
        return -1;
    }
    const std::string dir = real.data();
    std::string top(trustedTop);
    if (char* t = ::realpath(trustedTop.c_str(), nullptr)) {
        top = t;
        std::free(t);
    }
    for (std::string d = dir;; d = parentOf(d)) {
        struct stat st {};
        if (::lstat(d.c_str(), &st) != 0) {
            log.line("setup.inf open error = " + num(errno) + "\n");
            log.close();
            return -1;
        }
        if (auto why = distrust(d, st)) return refuse(log, *why);
        if (d == top || d == "/") break;
    }
    const std::string file = dir + "/setup.inf";
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ELOOP && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return refuse(log, path + " is a symbolic link");
        log.line("setup.inf open error = " + num(err) + "\n");
        log.close();
        return -1;
    }
    struct stat st {};
    std::optional<std::string> why;
    if (::fstat(fd, &st) != 0)
        why = path + " cannot be examined";
    else if (!S_ISREG(st.st_mode))
        why = path + " is not a regular file";
    else
        why = distrust(path, st);
    if (why) {
        ::close(fd);
        return refuse(log, *why);
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

sysutil::SpawnResult runSetupLine(const std::string& line) {
    ::chmod(line.c_str(), 0755);  // a line with arguments names no file: ignored
    return sysutil::runShell(line);
}

int runSetup(const std::string& root, UpgradeLog& log, const std::string& trustedTop, SetupStep step) {
    SetupFile inf;
    const int fd = openSetupFile(root, log, trustedTop);
    if (fd < 0) return kFailStatus;
    inf.fp_inf = ::fdopen(fd, "r");
    if (!inf.fp_inf) {
        log.line("setup.inf open error = " + num(errno) + "\n");
        log.close();
        ::close(fd);
        return kFailStatus;
    }

    sysutil::BoundedLineReader reader(inf.fp_inf, kMaxSetupLine);
    std::string line;
    int ran = 0;
    while (!gTerminated) {
        errno = 0;
        const auto got = reader.next(line);
        if (got == sysutil::BoundedLineReader::Result::End) break;
        if (got == sysutil::BoundedLineReader::Result::TooLong) {
            // Running a piece of a command would run something nobody wrote.
            log.open();
            log.line("setup.inf line " + num(static_cast<long>(reader.lineNumber())) + " too long\n");
            log.close();
            return kFailStatus;
        }
        if (line.find('\0') != std::string::npos) {
            // The shell would see the line only up to its NUL byte: a part
            // of what was written, like a piece of an over-long line.
            log.open();
            log.line("setup.inf line " + num(static_cast<long>(reader.lineNumber())) + " holds a NUL byte\n");
            log.close();
            return kFailStatus;
        }

        if (log.isOpen()) {
            log.line("Refitter Shell Start system(" + line + ")\n");
            log.close();  // no log file is held open while the command runs
        }
        sysutil::SpawnResult r = step(line);
        const int ret = r.started ? r.waitStatus : -1;
        const int err = r.started ? 0 : r.errorNo;
        log.open();
        if (ret != 0) {
            log.line("system(" + line + ") ret=" + num(ret) + " error=" + num(err) + "\n");
            log.close();
            return kFailStatus;
        }
        ++ran;
    }
    if (gTerminated) return stopOnTerminate(log, inf);
    if (std::ferror(inf.fp_inf) || ran == 0) {
        log.line("setup.inf read error = " + num(errno) + "\n");
        log.close();
        return kFailStatus;
    }
    log.close();
    return 0;
}

int refitterMain(int argc, char** argv) {
    const char* own = argc > 0 && argv[0] ? argv[0] : "";
    std::vector<char> cwdBuf(4096);
    const char* cwd = ::getcwd(cwdBuf.data(), cwdBuf.size());
    std::optional<std::string> root = installRoot(own, cwd ? cwd : "");
    if (!root) {
        // Without the work directory there is no install root to log to or
        // to take the setup file from: nothing is run.
        std::fputs("Refitter: must be started as <install root>/tmp/agentupgd/Refitter\n", stderr);
        std::fputs(sysutil::versionLine("Refitter").c_str(), stderr);
        return kFailStatus;
    }
    if (emptyInstallRoot(*root)) {
        // Started as /tmp/agentupgd/Refitter: the setup file would be
        // /tmp/setup.inf, which any user can write.
        std::fputs("Refitter: the install root is empty (started as /tmp/agentupgd/Refitter); nothing is run\n",
                   stderr);
        return kFailStatus;
    }

    UpgradeLog log(upgradeLogPath(*root));
    log.open();  // without it the run goes on, every log line skipped

    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        log.line("fork error = " + num(errno) + "\n");
        log.close();
        return kFailStatus;
    }
    if (pid > 0) {
        log.close();
        return 0;  // the caller goes on at once
    }

    if (::setsid() < 0) {
        log.line("setsid error = " + num(errno) + "\n");
        log.close();
        _exit(kFailStatus);
    }
    if (::chdir("/") != 0) {
        log.line("chdir error = " + num(errno) + "\n");
        log.close();
        _exit(kFailStatus);
    }
    ::umask(kUpgradeUmask);
    installTerminateHandler();
    int status = runSetup(*root, log);
    log.close();
    std::fflush(nullptr);
    _exit(status);
}

}  // namespace upgrade
