#include "applier/frame.h"

#include "applier/config.h"
#include "applier/runresult.h"
#include "common/basedir.h"
#include "common/callsystem.h"
#include "common/cfgsettings.h"
#include "common/fileops.h"
#include "common/msgtable.h"
#include "common/writelog.h"
#include "sysutil/spawn.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <glob.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

void chgShellPath() {
    char etcScript[kBaseDirSize + 64];
    std::snprintf(etcScript, sizeof etcScript, "%s/morwick/etc/getrhelver.sh", gbaseDir);
    char binScript[kBaseDirSize + 64];
    std::snprintf(binScript, sizeof binScript, "%s/morwick/bin/getrhelver.sh", gbaseDir);
    int status = 0;
    int ret = 0;
    if (::access(etcScript, R_OK) == 0) {
        ret = callCommand(&status, {"rm", "-rf", etcScript});
        if (ret != 0 || status != 0)
            abortApp("delete %s error, retType=%d, retNo=%d", etcScript, ret, status);
        writeLog(gLogFp, "delete %s success", etcScript);
    }
    ret = callCommand(&status, {"mv", "-f", binScript, etcScript});
    if (ret != 0 || status != 0)
        abortApp("move getrhelver.sh to etc folder failed, retType=%d, retNo=%d", ret, status);
    writeLog(gLogFp, "move getrhelver.sh to etc folder success");
}

void archiveStamp(char* out, std::size_t size) {
    std::time_t now = std::time(nullptr);
    struct tm t {};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &t)) {
        std::snprintf(out, size, "%s", kArchiveStampFallback);
        return;
    }
    std::snprintf(out, size, "%d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min);
}

namespace {

// A directory we may write into: a real directory (not a link) owned by root
// or by us. /tmp is writable by everyone, so a name there may be planted.
bool trustedDir(const std::string& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid());
}

// "cp -fr <dir>/* <target>": the entries of the log directory, recursively.
void copyEntries(const std::string& dir, const std::string& target) {
    std::string pattern;
    for (char c : dir) {  // the directory itself is taken literally
        if (c == '*' || c == '?' || c == '[' || c == '\\') pattern.push_back('\\');
        pattern.push_back(c);
    }
    pattern += "/*";
    glob_t g {};
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
        std::vector<std::string> argv = {"cp", "-fr"};
        for (std::size_t i = 0; i < g.gl_pathc; ++i) argv.emplace_back(g.gl_pathv[i]);
        argv.push_back(target);
        sysutil::SpawnOptions o;
        o.discardStdout = true;
        sysutil::run(argv, o);
    }
    ::globfree(&g);
}

}  // namespace

void backupLog() {
    if (!gLogDir[0]) return;
    char stamp[32];
    archiveStamp(stamp, sizeof stamp);

    std::string root = kArchiveRoot;
    root.pop_back();  // without its slash, so that a link in its place is seen as one
    if (!pathPresent(root)) ::mkdir(root.c_str(), 0755);
    if (trustedDir(root)) {
        std::string target = root + "/" + kArchivePrefix + stamp;
        ::mkdir(target.c_str(), 0755);  // may exist already: two runs in one minute
        if (trustedDir(target)) copyEntries(gLogDir, target);
    }

    std::string agent = std::string(gbaseDir) + "/agent";
    if (!pathPresent(agent)) return;
    std::string agentLog = agent + "/log";
    if (!pathPresent(agentLog)) ::mkdir(agentLog.c_str(), 0755);
    std::string target = agentLog + "/" + kAgentLogArchive;
    if (pathPresent(target)) {
        std::error_code ec;
        fs::remove_all(target + "_bak", ec);
        ::rename(target.c_str(), (target + "_bak").c_str());
    }
    ::mkdir(target.c_str(), 0755);
    copyEntries(gLogDir, target + "/");
}

namespace {

const char* startLine() { return infoText(10); }

const char* endLine(int status) { return status == 0 ? infoText(11) : errText(12); }

void notAppliedNote(int status) {
    const std::size_t notApplied = gRunResult.notApplied();
    if (status == 0 && notApplied > 0)
        writeLog(gLogFp, "%zu rep settings were not applied: each is logged above, and %s/%s names them.", notApplied,
                 gLogDir, kResultFileName);
}

void resultFile(int status) { writeRunResult(status); }

}  // namespace

const FrameConfig kMorwickFrame {
    .logName = kLogFileName,
    .lines = {startLine, endLine},
    .end = {.beforeEndLine = notAppliedNote, .beforeClose = resultFile, .afterClose = backupLog},
    .settings = {gCfgFile, readPropertiesOrError},
};
