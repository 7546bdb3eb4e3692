#include "bootenv/procwatch.h"

#include "sysutil/linereader.h"
#include "sysutil/spawn.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace bootenv {

namespace {
// Longest line of a /proc/<pid>/status file looked at.
constexpr std::size_t kMaxStatusLine = 512;
}  // namespace

std::vector<pid_t> toolPidsFromListing(std::FILE* listing, const std::string& toolPath) {
    std::vector<pid_t> pids;
    if (!listing) return pids;
    sysutil::LineReader reader(listing, kMaxListingLine);
    std::string line;
    bool atLineStart = true;
    const pid_t self = ::getpid();
    while (reader.next(line)) {
        const bool lineStart = atLineStart;
        atLineStart = !line.empty() && line.back() == '\n';
        if (!lineStart) continue;  // the tail of an over-long line is no entry of its own
        sysutil::chomp(line);
        std::size_t i = 0;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        std::size_t digits = i;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
        if (digits == i || digits - i > 9) continue;
        if (digits >= line.size() || !std::isspace(static_cast<unsigned char>(line[digits]))) continue;
        long pid = std::strtol(line.c_str() + i, nullptr, 10);
        std::size_t cmd = digits;
        while (cmd < line.size() && std::isspace(static_cast<unsigned char>(line[cmd]))) ++cmd;
        if (line.compare(cmd, toolPath.size(), toolPath) != 0) continue;
        const std::size_t after = cmd + toolPath.size();
        if (after < line.size() && !std::isspace(static_cast<unsigned char>(line[after]))) continue;
        if (pid < 2 || pid == self) continue;
        pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

bool processOfUser(pid_t pid, uid_t uid, const std::string& procDir) {
    const std::string path = procDir + "/" + std::to_string(pid) + "/status";
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    sysutil::LineReader reader(f, kMaxStatusLine);
    std::string line;
    bool ours = false;
    while (reader.next(line)) {
        if (line.compare(0, 4, "Uid:") != 0) continue;
        unsigned long real = 0, effective = 0;
        ours = std::sscanf(line.c_str() + 4, "%lu %lu", &real, &effective) == 2 &&
               real == static_cast<unsigned long>(uid) && effective == static_cast<unsigned long>(uid);
        break;
    }
    std::fclose(f);
    return ours;
}

namespace {

bool allDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

// The listing shows a command line with its NUL separators as blanks and
// other unprintable bytes as "?": a path of printable characters other than
// blanks and "?" (and not starting with "[", the form of a process without
// a command line) is shown exactly as it is stored.
bool shownAsStored(const std::string& path) {
    if (path.empty() || path[0] == '[') return false;
    for (char ch : path) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || c == '?') return false;
    }
    return true;
}

// 1 when the first kCmdlineProbe bytes of the command line hold `tool`, 0
// when not or the process has gone, -1 when it cannot be read.
int cmdlineHoldsTool(const std::string& path, const std::string& tool) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ESRCH ? 0 : -1;
    char buf[kCmdlineProbe];
    std::size_t have = 0;
    while (have < sizeof buf) {
        ssize_t n = ::read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return e == ESRCH ? 0 : -1;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return memmem(buf, have, tool.data(), tool.size()) ? 1 : 0;
}

}  // namespace

bool toolMayRun(const ProcWatchConfig& cfg) {
    if (!shownAsStored(cfg.toolPath)) return true;
    DIR* dir = ::opendir(cfg.procDir.c_str());
    if (!dir) return true;
    const pid_t self = ::getpid();
    const uid_t uid = ::geteuid();
    bool may = false;
    while (!may) {
        errno = 0;
        dirent* e = ::readdir(dir);
        if (!e) {
            may = errno != 0;  // a failed read of the directory tells nothing
            break;
        }
        if (!allDigits(e->d_name)) continue;
        const long pid = std::strtol(e->d_name, nullptr, 10);
        if (pid == self) continue;
        int names = cmdlineHoldsTool(cfg.procDir + "/" + e->d_name + "/cmdline", cfg.toolPath);
        if (names < 0) may = true;
        else if (names > 0 && processOfUser(static_cast<pid_t>(pid), uid, cfg.procDir)) may = true;
    }
    ::closedir(dir);
    return may;
}

int killProc(int mode, const ProcWatchConfig& cfg) {
    sysutil::SpawnResult r = sysutil::runShell(cfg.listingCommand);
    // grep ends with 1 when nothing matched; more than that is a failed listing,
    // and an older listing left in the file must not be taken for a new one.
    if (!r.started || !r.exited() || r.exitCode() > 1) return -2;
    std::FILE* f = std::fopen(cfg.listingFile.c_str(), "re");
    if (!f) return -3;
    std::vector<pid_t> pids;
    const uid_t self = ::geteuid();
    for (pid_t p : toolPidsFromListing(f, cfg.toolPath))
        if (processOfUser(p, self, cfg.procDir)) pids.push_back(p);
    std::fclose(f);
    if (mode == 1) return pids.empty() ? 0 : 2;
    for (pid_t p : pids) ::kill(p, SIGTERM);
    return 0;
}

}  // namespace bootenv
