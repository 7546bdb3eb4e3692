#include "upgrade/refitter.h"

#include "sysutil/linereader.h"
#include "sysutil/spawn.h"

#include <cerrno>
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

std::string upgradeLogPath(const std::string& root) { return root + "/log/upgrade.log"; }
std::string setupFilePath(const std::string& root) { return root + "/tmp/setup.inf"; }

bool UpgradeLog::open() {
    if (fp_log) return true;
    // An explicit mode: the detached process runs with file-creation mask 0.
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

int runSetup(const std::string& root, UpgradeLog& log) {
    SetupFile inf;
    inf.fp_inf = std::fopen(setupFilePath(root).c_str(), "re");
    if (!inf.fp_inf) {
        log.line("setup.inf open error = " + num(errno) + "\n");
        log.close();
        return kFailStatus;
    }

    // One more than the longest line, so that a line of the longest length
    // still arrives together with its newline.
    sysutil::LineReader reader(inf.fp_inf, kMaxSetupLine + 1);
    std::string line;
    int ran = 0;
    int lineNo = 0;
    while (!gTerminated) {
        errno = 0;
        if (!reader.next(line)) break;
        ++lineNo;
        const bool whole = line.back() == '\n';
        sysutil::chomp(line);
        if (!whole && line.size() > kMaxSetupLine) {
            // Running a piece of a command would run something nobody wrote.
            log.open();
            log.line("setup.inf line " + num(lineNo) + " too long\n");
            log.close();
            return kFailStatus;
        }

        ::chmod(line.c_str(), 0755);  // a line with arguments names no file: ignored
        if (log.isOpen()) {
            log.line("Refitter Shell Start system(" + line + ")\n");
            log.close();  // no log file is held open while the command runs
        }
        sysutil::SpawnResult r = sysutil::runShell(line);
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
    ::umask(0);
    installTerminateHandler();
    int status = runSetup(*root, log);
    log.close();
    std::fflush(nullptr);
    _exit(status);
}

}  // namespace upgrade
