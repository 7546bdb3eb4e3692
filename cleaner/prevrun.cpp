#include "cleaner/prevrun.h"

#include "cleaner/cleancfg.h"
#include "cleaner/cleanframe.h"
#include "common/basedir.h"
#include "common/fileops.h"
#include "common/runfiles.h"
#include "common/writelog.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool endsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// The entries of a folder whose names satisfy `take`, sorted; none when the
// folder is not one (a link in its place is not followed).
template <typename Take>
std::vector<std::string> entries(const std::string& dir, Take take) {
    std::vector<std::string> out;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (take(it->path().filename().string())) out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<std::string> previousRunFiles(const std::string& baseDir, const std::string& binDir,
                                          const std::string& etcDir, const std::string& logDir) {
    std::vector<std::string> files;
    auto add = [&files](const std::string& p) {
        if (pathPresent(p)) files.push_back(p);
    };
    add(binDir + "/" + kUserScript);
    for (const std::string& rep : entries(etcDir, [](const std::string& n) { return endsWith(n, kRepSuffix); })) {
        struct stat st {};
        if (::lstat(rep.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) files.push_back(rep);
    }
    add(logDir + kLogFileName);
    add(logDir + "/" + kResultFileName);   // its values are the rep file's, cmd lines included
    add(baseDir + "/morwick/log/" + kPasswordList);
    const std::string archive = baseDir + "/agent/log/" + kAgentLogArchive;
    add(archive);
    add(archive + "_bak");
    // /tmp is everyone's: a /tmp/qpx that is not root's own folder is left alone.
    std::string root = kArchiveRoot;
    root.pop_back();
    struct stat st {};
    if (::lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0)
        for (const std::string& a : entries(root, [](const std::string& n) { return n.rfind(kArchivePrefix, 0) == 0; }))
            files.push_back(a);
    return files;
}

void removePreviousRun() {
    for (const std::string& p : previousRunFiles(gbaseDir, gBinDir, gEtcDir, gLogDir)) {
        std::error_code ec;
        fs::remove_all(p, ec);
        if (ec) abortApp("Removing %s, left by an earlier run of Morwick, failed: %s", p.c_str(), ec.message().c_str());
        writeLog(gLogFp, "Removed %s, left by an earlier run of Morwick.", p.c_str());
    }
}
