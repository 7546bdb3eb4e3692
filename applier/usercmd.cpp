#include "applier/usercmd.h"

#include "applier/config.h"
#include "applier/frame.h"
#include "common/writelog.h"
#include "sysutil/spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {
std::string scriptPath() { return std::string(gBinDir) + "/" + kUserScript; }
}  // namespace

bool appendCommand(const char* command) {
    const int fd = ::open(scriptPath().c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kUserScriptMode);
    if (fd < 0) return false;
    // A script left by an earlier run (or a captured master) may be readable
    // by others: it is made root's alone before a line is added.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ((st.st_mode & 07777) != kUserScriptMode && ::fchmod(fd, kUserScriptMode) != 0)) {
        ::close(fd);
        return false;
    }
    std::FILE* f = ::fdopen(fd, "a+");
    if (!f) {
        ::close(fd);
        return false;
    }
    // A script whose last line lacks its newline gets one first: the command
    // must never be run into that line.
    bool joins = false;
    if (std::fseek(f, -1, SEEK_END) == 0) {
        int last = std::fgetc(f);
        joins = last != EOF && last != '\n';
    }
    bool ok = std::fprintf(f, "%s%s\n", joins ? "\n" : "", command) >= 0;
    return std::fclose(f) == 0 && ok;
}

void executeCommand() {
    const std::string path = scriptPath();
    if (::chmod(path.c_str(), kUserScriptMode) != 0) {
        writeLog(gLogFp, "%s", errText(26));
        return;
    }
    std::fflush(nullptr);
    sysutil::SpawnResult r = sysutil::run({path});
    // A script without a "#!" line is a shell script, as the shell would take it.
    if (!r.started && r.errorNo == ENOEXEC) r = sysutil::run({"/bin/sh", path});
    if (!r.ok())
        writeLog(gLogFp, "%s", errText(26));
    else
        writeLog(gLogFp, "%s", infoText(20));
}
