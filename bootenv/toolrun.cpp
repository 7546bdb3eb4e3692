#include "bootenv/toolrun.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bootenv {

namespace {

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

ToolRun::~ToolRun() {
    if (pid_ > 0) reap();
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool ToolRun::start(const std::vector<std::string>& argv, int stderrFd) {
    if (argv.empty() || pid_ > 0) {
        errno_ = EINVAL;
        return false;
    }
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    // The exec failure travels back through a close-on-exec pipe.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        errno_ = errno;
        return false;
    }
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid < 0) {
        errno_ = errno;
        ::close(status[0]);
        ::close(status[1]);
        if (devnull >= 0) ::close(devnull);
        return false;
    }
    if (pid == 0) {
        if (devnull >= 0) ::dup2(devnull, 1);
        else ::close(1);
        if (stderrFd >= 0) ::dup2(stderrFd, 2);
        ::execv(cargv[0], cargv.data());
        int e = errno;
        ssize_t ignored = ::write(status[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    ::close(status[1]);
    if (devnull >= 0) ::close(devnull);
    int execErr = 0;
    ssize_t got;
    do {
        got = ::read(status[0], &execErr, sizeof execErr);
    } while (got < 0 && errno == EINTR);
    ::close(status[0]);
    pid_ = pid;
    if (got == static_cast<ssize_t>(sizeof execErr)) {
        reap();
        errno_ = execErr;
        return false;
    }
    pidfd_ = openPidfd(pid);
    ended_ = false;
    return true;
}

bool ToolRun::waitEnd(std::chrono::milliseconds limit) {
    if (pid_ <= 0 || ended_) return true;
    auto ended = [this] {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno != EINTR;  // no such child any more: nothing to wait for
        return info.si_pid == pid_;
    };
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            int r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (r > 0) break;
            if (r == 0) return ended_ = ended();
            if (errno != EINTR) break;  // fall back to looking directly
        }
        return ended_ = ended();
    }
    // Without process descriptors: look every few milliseconds.
    const auto step = std::chrono::milliseconds(5);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return ended_ = true;
}

int ToolRun::reap() {
    if (pid_ <= 0) return 0;
    int ws = 0;
    while (::waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    ended_ = true;
    if (pidfd_ >= 0) {
        ::close(pidfd_);
        pidfd_ = -1;
    }
    return ws;
}

}  // namespace bootenv
