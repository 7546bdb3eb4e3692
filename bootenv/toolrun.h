// One run of an external tool that we start and watch while it works.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bootenv {

class ToolRun {
public:
    ToolRun() = default;
    ~ToolRun();  // waits for a child still not collected
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // Starts argv[0] (a path; no shell, no PATH search) with standard output
    // discarded and standard error on `stderrFd`. False when it cannot be
    // started (error() tells why).
    bool start(const std::vector<std::string>& argv, int stderrFd);

    // Waits at most `limit` for the child to end, without collecting it.
    // True once it has ended.
    bool waitEnd(std::chrono::milliseconds limit);

    // Collects the child, waiting as long as it takes; its wait status.
    int reap();

    bool ended() const { return ended_ || pid_ <= 0; }
    pid_t pid() const { return pid_; }
    int error() const { return errno_; }

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool ended_ = false;
    int errno_ = 0;
};

}  // namespace bootenv
