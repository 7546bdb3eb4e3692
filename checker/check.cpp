#include "checker/check.h"

#include "applier/frame.h"
#include "applier/passwd.h"
#include "applier/settings.h"
#include "checker/linecheck.h"
#include "checker/plan.h"
#include "sysutil/version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// A line that repeats the password elsewhere (a command that echoes it)
// shows it masked, encoded or decoded. Passwords shorter than
// kMaskMinLength are left alone: masking them would mask ordinary text.
constexpr std::size_t kMaskMinLength = 4;
constexpr const char* kMask = "********";

void maskIn(std::string& text, const std::string& secret) {
    if (secret.size() < kMaskMinLength) return;
    // The search goes on behind the mask just written. Without that step a secret of "****" would
    // be found inside its own mask without end.
    for (std::size_t pos = 0; (pos = text.find(secret, pos)) != std::string::npos; pos += std::strlen(kMask))
        text.replace(pos, secret.size(), kMask);
}

void maskPassword(std::vector<LineVerdict>& lines) {
    if (!gPasswd[0]) return;
    char plain[kPlainSize] = {};
    const bool decoded = decryptPasswd(plain) == 0;
    const std::string encoded = gPasswd;
    // When decoding fails this is empty, and maskIn skips it as too short.
    const std::string clear = decoded ? plain : "";
    ::explicit_bzero(plain, sizeof plain);
    for (LineVerdict& v : lines) {
        for (std::string* t : {&v.value, &v.label, &v.key}) {
            maskIn(*t, encoded);
            maskIn(*t, clear);
        }
        for (std::string& n : v.notes) {
            maskIn(n, encoded);
            maskIn(n, clear);
        }
    }
}

}  // namespace

bool checkRepFile(const CheckOptions& options, CheckResult& result, std::string& error) {
    // Nothing the applier's helpers might log reaches the output or a log
    // file of the agent tree.
    if (!gLogFp) gLogFp = std::fopen("/dev/null", "we");
    if (!gLogFp) gLogFp = std::tmpfile();
    // The settings are global: values left by an earlier check would otherwise show up in this
    // one.
    clearSettings();
    std::FILE* f = std::fopen(options.file.c_str(), "re");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Opening a directory for reading succeeds on Linux, so it has to be turned away here.
    if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        error = "not a file";
        return false;
    }
    LineChecker checker;
    parseRepStream(f, checker);
    // The error flag belongs to the stream and must be read before fclose.
    const bool unreadable = std::ferror(f) != 0;
    std::fclose(f);
    if (unreadable) {
        error = "read error";
        // What was parsed before the error is only part of the file, so no report is made of it.
        clearSettings();
        return false;
    }
    result.file = options.file;
    result.plan = planRun(options, checker);
    // Copied after planRun, which is handed the checker, so that changes it makes to the lines are
    // included in the status.
    result.lines = checker.lines();
    result.status = checkStatus(result.lines);
    maskPassword(result.lines);
    // The settings hold the encoded password: not kept beyond the check.
    ::explicit_bzero(gPasswd, sizeof gPasswd);
    return true;
}

int encodePassword(const std::string& input, std::string& out, std::string& err) {
    std::string plain = input;
    if (!plain.empty() && plain.back() == '\n') plain.pop_back();   // the line's end, not the password's
    if (!plain.empty() && plain.back() == '\r') plain.pop_back();
    std::string reason;
    if (plain.find('\n') != std::string::npos || plain.find('\r') != std::string::npos)
        reason = "holds a line break (chpasswd takes one line)";
    else if (plain.find('\0') != std::string::npos)
        reason = "holds a NUL byte (Morwick's decoder ends the password there)";
    else if (plain.size() > kPasswdPlainMax)
        reason = "is longer than " + std::to_string(kPasswdPlainMax) + " bytes (a rep line holds at most " +
                 std::to_string(kRepLineMax) + " characters)";
    if (!reason.empty()) {
        ::explicit_bzero(plain.data(), plain.size());
        err = "MorwickCheck: the password " + reason + "\n";
        return kCheckUnreadable;
    }
    out = "rootpw=" + encodePasswd(plain) + "\n";
    ::explicit_bzero(plain.data(), plain.size());
    return kCheckAllApplied;
}

int runCheck(const std::vector<std::string>& args, std::string& out, std::string& err) {
    CheckOptions o;
    std::string error;
    const std::string usage = kCheckUsage + sysutil::versionLine("MorwickCheck");
    // Looked for before the options are parsed, so help is shown even beside a wrong option.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            out = usage;
            return kCheckAllApplied;
        }
    if (!parseCheckOptions(args, o, error)) {
        err = "MorwickCheck: " + printable(error) + "\n" + usage;
        return kCheckUnreadable;
    }
    CheckResult r;
    if (!checkRepFile(o, r, error)) {
        err = "MorwickCheck: cannot read " + printable(o.file) + ": " + error + "\n";
        return kCheckUnreadable;
    }
    out = o.json ? jsonReport(r) : textReport(r);
    return r.status;
}
