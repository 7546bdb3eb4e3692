// Running external programs: with an argument vector (no shell involved) or,
// where a command line is the interface, through /bin/sh -c.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace sysutil {

struct SpawnOptions {
    // Written to the child's standard input through a pipe; the pipe is
    // closed afterwards. Without it the child inherits our standard input.
    const std::string* stdinData = nullptr;
    bool captureStdout = false;   // collect standard output into the result
    bool captureStderr = false;   // collect standard error into the result
    bool discardStdout = false;   // send standard output to /dev/null
    bool discardStderr = false;   // send standard error to /dev/null
    // When >= 0, standard output / error are redirected to these descriptors.
    int stdoutFd = -1;
    int stderrFd = -1;
    // Upper bound for each captured stream; output beyond it is read and dropped.
    std::size_t captureLimit = 1 << 20;
};

struct SpawnResult {
    bool started = false;   // false: fork or exec failed (errorNo tells why)
    int errorNo = 0;
    int waitStatus = 0;     // raw status as returned by waitpid
    std::string out;
    std::string err;

    bool exited() const;
    int exitCode() const;   // 0..255 when exited(), else -1
    bool signaled() const;
    int termSignal() const; // signal number when signaled(), else 0
    bool ok() const { return started && exited() && exitCode() == 0; }
};

// Runs argv[0] (searched in PATH when it holds no slash) with the given
// arguments and waits for it. The child starts with all descriptors beyond
// 0..2 closed on exec (our own are opened close-on-exec).
SpawnResult run(const std::vector<std::string>& argv, const SpawnOptions& opts = {});

// Starts argv[0] like run() but does not wait: the caller owns the returned
// process and must wait for it. Only the descriptor options apply (stdoutFd,
// stderrFd, discardStdout, discardStderr); stdinData and the capture options
// need run(). pid is -1 when the program could not be started (errorNo).
struct Started {
    pid_t pid = -1;
    int errorNo = 0;
};
Started start(const std::vector<std::string>& argv, const SpawnOptions& opts = {});

// Runs a command line through "/bin/sh -c". Only for command lines that are
// fixed text or were assembled with shellQuote() around every outside value.
SpawnResult runShell(const std::string& commandLine, const SpawnOptions& opts = {});

}  // namespace sysutil
