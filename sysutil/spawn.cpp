/*
 * Runs programs by fork and exec. Both run() and start() go through launch(), which reports an
 * exec failure as an errno instead of an exit status; start() hands back the pid at once, while
 * run() goes on to feed and drain the pipes in pump() and then reaps the child.
 */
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
    // Close-on-exec keeps the original ends out of the program; the copies dup2 makes on 0, 1 and
    // 2 lack the flag and survive. Otherwise the child would hold the write end of its own stdin
    // and never see its end.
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
    // All pipes are polled together: serving one at a time could leave the child stuck on another
    // that is full.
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
                // Closing after the last byte gives the child its end of file; empty input gets
                // there at the first round.
                if ((w < 0 && errno != EINTR && errno != EAGAIN) || written >= input->size())
                    closeFd(inFd);
            }
        }
        auto drain = [&](int idx, int& fd, std::string& into) {
            if (idx < 0 || !fds[idx].revents) return;
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0) {
                // Beyond the limit data is still read but dropped, so the child doesn't block.
                // With a limit of 10000 and 8192 bytes held, a read of 8192 adds 1808.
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

namespace {

// fork and exec with the redirections of opts; the pipes given (fd pairs, or
// nullptr) become the child's standard input, output and error. Returns the
// child's pid, or -1 with errorNo set when fork or exec failed (the failed
// child is reaped here).
pid_t launch(const std::vector<std::string>& argv, const SpawnOptions& opts, Pipe* in, Pipe* out,
             Pipe* err, int& errorNo) {
    if (argv.empty()) {
        errorNo = EINVAL;
        return -1;
    }
    // Built before the fork, because allocating memory in the child is not async-signal-safe.
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    // The exec failure travels back through a close-on-exec pipe.
    Pipe status;
    if (!status.open()) {
        errorNo = errno;
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        errorNo = errno;
        status.closeBoth();
        return -1;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        signal(SIGPIPE, SIG_DFL);
        auto toDevNull = [](int target) {
            int fd = ::open("/dev/null", O_RDWR);
            // If `target` was closed, open may return that very number, which must then stay open.
            if (fd >= 0) { dup2(fd, target); if (fd != target) ::close(fd); }
        };
        if (in) dup2(in->fd[0], 0);
        if (out) dup2(out->fd[1], 1);
        else if (opts.stdoutFd >= 0) dup2(opts.stdoutFd, 1);
        else if (opts.discardStdout) toDevNull(1);
        // Stdout is already redirected here, so a stderrFd of 1 sends errors to the same place.
        if (err) dup2(err->fd[1], 2);
        else if (opts.stderrFd >= 0) dup2(opts.stderrFd, 2);
        else if (opts.discardStderr) toDevNull(2);
        execvp(cargv[0], cargv.data());
        int e = errno;
        ssize_t ignored = ::write(status.fd[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    // The parent's write end must go first, or the read below would never end. A successful exec
    // closes the child's end and the read returns 0; a failed one delivers an int.
    closeFd(status.fd[1]);
    int execErr = 0;
    ssize_t got;
    do {
        got = ::read(status.fd[0], &execErr, sizeof execErr);
    } while (got < 0 && errno == EINTR);
    closeFd(status.fd[0]);
    if (got == static_cast<ssize_t>(sizeof execErr)) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errorNo = execErr;
        return -1;
    }
    return pid;
}

}  // namespace

Started start(const std::vector<std::string>& argv, const SpawnOptions& opts) {
    Started s;
    // Nobody would serve the pipes after start() returns, so options that need them are refused.
    if (opts.stdinData || opts.captureStdout || opts.captureStderr) {
        s.errorNo = EINVAL;
        return s;
    }
    s.pid = launch(argv, opts, nullptr, nullptr, nullptr, s.errorNo);
    return s;
}

SpawnResult run(const std::vector<std::string>& argv, const SpawnOptions& opts) {
    SpawnResult res;
    Pipe in, out, err;
    if ((opts.stdinData && !in.open()) || (opts.captureStdout && !out.open()) ||
        (opts.captureStderr && !err.open())) {
        res.errorNo = errno;
        in.closeBoth(); out.closeBoth(); err.closeBoth();
        return res;
    }

    // Writing into a pipe whose reader has gone must not kill us.
    struct sigaction ignore {}, oldPipe {};
    // A write then fails with EPIPE instead. Ignored signals stay ignored across exec, which is
    // why launch() restores the default in the child.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe);

    pid_t pid = launch(argv, opts, opts.stdinData ? &in : nullptr,
                       opts.captureStdout ? &out : nullptr, opts.captureStderr ? &err : nullptr,
                       res.errorNo);
    closeFd(in.fd[0]);
    // While the parent held this end, reading the child's output would never reach end of file.
    closeFd(out.fd[1]);
    closeFd(err.fd[1]);
    if (pid < 0) {
        in.closeBoth(); out.closeBoth(); err.closeBoth();
        sigaction(SIGPIPE, &oldPipe, nullptr);
        return res;
    }

    // Must precede waitpid: a child blocked on a full pipe would never exit. It also lasts until
    // every process that inherited the output pipes has closed them.
    pump(in.fd[1], opts.stdinData, out.fd[0], err.fd[0], res, opts.captureLimit);

    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGPIPE, &oldPipe, nullptr);
    res.started = true;
    res.waitStatus = ws;
    return res;
}

SpawnResult runShell(const std::string& commandLine, const SpawnOptions& opts) {
    // Only a failure to exec /bin/sh shows as not started; a command the shell can't find gives
    // exit code 127. Values placed in the line need shellQuote().
    return run({"/bin/sh", "-c", commandLine}, opts);
}

}  // namespace sysutil
