#include "sysutil/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sysutil {

bool SpawnResult::exited() const { return started && WIFEXITED(waitStatus); }
int SpawnResult::exitCode() const { return exited() ? WEXITSTATUS(waitStatus) : -1; }
bool SpawnResult::signaled() const { return started && WIFSIGNALED(waitStatus); }
int SpawnResult::termSignal() const { return signaled() ? WTERMSIG(waitStatus) : 0; }

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
    void closeBoth() {
        for (int& f : fd) {
            if (f >= 0) ::close(f);
            f = -1;
        }
    }
};

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Feeds stdin and drains the capture pipes until all of them are closed.
void pump(int inFd, const std::string* input, int outFd, int errFd, SpawnResult& res,
          std::size_t limit) {
    std::size_t written = 0;
    char buf[8192];
    while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        int idxIn = -1, idxOut = -1, idxErr = -1;
        if (inFd >= 0) { idxIn = n; fds[n++] = {inFd, POLLOUT, 0}; }
        if (outFd >= 0) { idxOut = n; fds[n++] = {outFd, POLLIN, 0}; }
        if (errFd >= 0) { idxErr = n; fds[n++] = {errFd, POLLIN, 0}; }
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (idxIn >= 0 && fds[idxIn].revents) {
            if (fds[idxIn].revents & (POLLERR | POLLHUP)) {
                closeFd(inFd);
            } else {
                ssize_t w = ::write(inFd, input->data() + written, input->size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if ((w < 0 && errno != EINTR && errno != EAGAIN) || written >= input->size())
                    closeFd(inFd);
            }
        }
        auto drain = [&](int idx, int& fd, std::string& into) {
            if (idx < 0 || !fds[idx].revents) return;
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0) {
                std::size_t room = into.size() < limit ? limit - into.size() : 0;
                into.append(buf, std::min(room, static_cast<std::size_t>(r)));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                closeFd(fd);
            }
        };
        drain(idxOut, outFd, res.out);
        drain(idxErr, errFd, res.err);
    }
    closeFd(inFd);
    closeFd(outFd);
    closeFd(errFd);
}

}  // namespace

SpawnResult run(const std::vector<std::string>& argv, const SpawnOptions& opts) {
    SpawnResult res;
    if (argv.empty()) {
        res.errorNo = EINVAL;
        return res;
    }
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    Pipe in, out, err, status;
    if ((opts.stdinData && !in.open()) || (opts.captureStdout && !out.open()) ||
        (opts.captureStderr && !err.open()) || !status.open()) {
        res.errorNo = errno;
        in.closeBoth(); out.closeBoth(); err.closeBoth(); status.closeBoth();
        return res;
    }

    // Writing into a pipe whose reader has gone must not kill us.
    struct sigaction ignore {}, oldPipe {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe);

    pid_t pid = fork();
    if (pid < 0) {
        res.errorNo = errno;
        in.closeBoth(); out.closeBoth(); err.closeBoth(); status.closeBoth();
        sigaction(SIGPIPE, &oldPipe, nullptr);
        return res;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        signal(SIGPIPE, SIG_DFL);
        auto toDevNull = [](int target) {
            int fd = ::open("/dev/null", O_RDWR);
            if (fd >= 0) { dup2(fd, target); if (fd != target) ::close(fd); }
        };
        if (opts.stdinData) dup2(in.fd[0], 0);
        if (opts.captureStdout) dup2(out.fd[1], 1);
        else if (opts.stdoutFd >= 0) dup2(opts.stdoutFd, 1);
        else if (opts.discardStdout) toDevNull(1);
        if (opts.captureStderr) dup2(err.fd[1], 2);
        else if (opts.stderrFd >= 0) dup2(opts.stderrFd, 2);
        else if (opts.discardStderr) toDevNull(2);
        execvp(cargv[0], cargv.data());
        int e = errno;
        ssize_t ignored = ::write(status.fd[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }

    closeFd(in.fd[0]);
    closeFd(out.fd[1]);
    closeFd(err.fd[1]);
    closeFd(status.fd[1]);

    pump(in.fd[1], opts.stdinData, out.fd[0], err.fd[0], res, opts.captureLimit);
    in.fd[1] = out.fd[0] = err.fd[0] = -1;

    int execErr = 0;
    ssize_t got;
    do {
        got = ::read(status.fd[0], &execErr, sizeof execErr);
    } while (got < 0 && errno == EINTR);
    closeFd(status.fd[0]);

    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGPIPE, &oldPipe, nullptr);
    if (got == static_cast<ssize_t>(sizeof execErr)) {
        res.errorNo = execErr;
        return res;  // exec failed: not started
    }
    res.started = true;
    res.waitStatus = ws;
    return res;
}

SpawnResult runShell(const std::string& commandLine, const SpawnOptions& opts) {
    return run({"/bin/sh", "-c", commandLine}, opts);
}

}  // namespace sysutil
