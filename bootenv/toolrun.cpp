/*
 * Starts a tool, lets the caller wait for its end in limited stretches, and collects its status.
 * The order is start, as many waitEnd calls as wanted, then reap, after which the object can start
 * another run. waitEnd only looks and leaves the child to be collected, so reap still gets the
 * status.
 */
#include "bootenv/toolrun.h"

#include "sysutil/spawn.h"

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
    // A child that has ended but was not reaped still holds pid_, so a new start is refused until
    // reap.
    if (argv.empty() || pid_ > 0) {
        errno_ = EINVAL;
        return false;
    }
    sysutil::SpawnOptions o;
    o.discardStdout = true;
    o.stderrFd = stderrFd;
    sysutil::Started s = sysutil::start(argv, o);
    if (s.pid < 0) {
        errno_ = s.errorNo;
        return false;
    }
    pid_ = s.pid;
    // May be -1, for instance on a kernel without the call; waitEnd then looks at intervals.
    pidfd_ = openPidfd(pid_);
    ended_ = false;
    return true;
}

bool ToolRun::waitEnd(std::chrono::milliseconds limit) {
    if (pid_ <= 0 || ended_) return true;
    auto ended = [this] {
        siginfo_t info{};
        // WNOWAIT keeps the child collectable. With WNOHANG a running child gives success and
        // si_pid 0, which is why `info` starts zeroed.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno != EINTR;  // no such child any more: nothing to wait for
        return info.si_pid == pid_;
    };
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Worked out anew each round, so a signal that interrupts poll does not lengthen the
            // wait.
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
    // The system may give the number to another process now; clearing it keeps a second reap from
    // waiting on it.
    pid_ = -1;
    ended_ = true;
    if (pidfd_ >= 0) {
        ::close(pidfd_);
        pidfd_ = -1;
    }
    return ws;
}

}  // namespace bootenv
