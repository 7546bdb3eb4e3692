#include "cleaner/rchook.h"

#include "cleaner/cleancfg.h"
#include "cleaner/cleanframe.h"
#include "common/fileops.h"
#include "common/writelog.h"

#include <cerrno>
#include <cstring>
#include <vector>

std::string hookCd(const char* binDir) { return "cd " + std::string(binDir) + "\n"; }

std::string hookExe(const char* binDir, const char* exeFile) {
    return std::string(binDir) + "/" + exeFile + "\n";
}

namespace {

// Lines as fgets hands them over: each keeps its newline, a longer line
// comes in pieces of kRcLineMax characters.
std::vector<std::string> rcLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        std::size_t len = std::min(end - pos, kRcLineMax);
        out.push_back(text.substr(pos, len));
        pos += len;
    }
    return out;
}

}  // namespace

std::string rcWithoutHook(const std::string& rc, const std::string& cd, const std::string& exe) {
    auto isHook = [&](const std::string& l) { return l == cd || l == exe; };
    std::string out;
    std::vector<std::string> lines = rcLines(rc);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + 1 < lines.size() && lines[i + 1] == cd) {
            // The line break in front of a hook belongs to the hook.
            if (lines[i] == "\n" || isHook(lines[i])) continue;
            out += lines[i].substr(0, lines[i].size() - 1);
        } else if (!isHook(lines[i])) {
            out += lines[i];
        }
    }
    return out;
}

std::string rcWithHook(const std::string& backup, const std::string& cd, const std::string& exe) {
    std::string out;
    bool placed = false;
    for (const std::string& line : rcLines(backup)) {
        if (!placed && (line == "exit 0\n" || line == "exit 0")) {
            out += "\n" + cd + exe;
            placed = true;
        }
        out += line;
    }
    if (!placed) out += "\n" + cd + exe;
    return out;
}

void backupRc(const char* rcFile, const char* rcBackup) {
    std::string rc;
    FileWriter backup(rcBackup);
    if (!backup.ok() || !sysutil::readFile(rcFile, rc)) {
        backup.discard();
        abortApp("%s", errText(8));
    }
    backup << rcWithoutHook(rc, hookCd(gBinDir), hookExe(gBinDir, gExeFile));
    if (!backup.commit()) abortApp("%s", errText(8));
}

namespace {

[[noreturn]] void openError(const char* path, int err) {
    char message[kRcMessageMax + 1];
    std::snprintf(message, sizeof message, "open %s error:errno=%d,msg=%s.", path, err, std::strerror(err));
    abortApp("%s", message);
}

}  // namespace

void appendRc(const char* rcFile, const char* rcBackup) {
    // The new rc file is put in place only once it is complete: a failed
    // write leaves the old one as it was.
    FileWriter rc(rcFile);
    if (!rc.ok()) openError(rcFile, errno);
    std::string backup;
    if (!sysutil::readFile(rcBackup, backup)) {
        int err = errno;
        rc.discard();
        openError(rcBackup, err);
    }
    rc << rcWithHook(backup, hookCd(gBinDir), hookExe(gBinDir, gExeFile));
    if (!rc.commit()) openError(rcFile, errno);
    writeLog(gLogFp, "%s", infoText(7));
}
