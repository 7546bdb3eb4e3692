#include "applier/hostname.h"

#include "applier/config.h"
#include "common/fileops.h"
#include "applier/frame.h"
#include "applier/settings.h"
#include "common/callsystem.h"
#include "common/writelog.h"
#include "sysutil/linereader.h"
#include "sysutil/spawn.h"
#include "sysutil/tempfile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kEtcHostname = "/etc/hostname";

// The network file of the Red Hat family: NETWORKING lines, the host name
// (older releases only) and the default gateway of entry 0. It must exist.
void writeNetworkFile(bool withHostname, const char* host, bool rhel7) {
    // host reaches the file only when withHostname is set; rhel7 selects nothing but messages.
    const std::string dir = gNetworkDir;
    const std::string file = dir + "/network";
    if (!fileExists(file) || !backupCopy(file, dir + "/network.bak")) {
        // This relies on abortApp not returning: otherwise the general message would follow, and
        // the file would be overwritten without a backup.
        if (rhel7) abortApp("Backup network file for rhel7 failed.");
        abortApp("%s", errText(17));
    }
    if (rhel7) writeLog(gLogFp, "Backup network file succeeded.");
    FileWriter w(file);
    if (!w.ok()) abortApp("%s", errText(18));
    w << "NETWORKING=yes\n";
    if (configure_ipv6) w << "NETWORKING_IPV6=yes\n";
    // Shell scripts read this file as assignments, so both values pass through shellValue.
    if (withHostname) w << "HOSTNAME=" + shellValue(host) + "\n";
    w << "GATEWAY=" + shellValue(gIf[0].gateway) + "\n";
    if (!w.commit()) abortApp("%s", errText(18));

    const std::string second = std::string(gNetworkDir2) + "/network";
    // Must follow the commit, so that the second directory receives the new content. An empty
    // gNetworkDir2 or a missing file there skips the copy.
    if (gNetworkDir2[0] && fileExists(second) && !backupCopy(file, second)) abortApp("%s", errText(19));
}

// The old domain (".example.com") from the first line of `from`: the name
// without its first label. Empty when the name has no dot.
bool oldDomain(const char* from, std::string& domain, int& ret, int& status, bool& unreadable) {
    // When the temporary file cannot be made, ret and status stay as the caller set them, and only
    // unreadable explains the failure.
    sysutil::TempFile tmp = sysutil::TempFile::create("/tmp/hostname", ".ini");
    unreadable = !tmp.ok();
    if (unreadable) return false;
    sysutil::SpawnOptions o;
    o.stdoutFd = tmp.fd();
    // Pending stdio output goes out first, so a forked child holds no copy of it.
    std::fflush(nullptr);
    // awk empties the first field and joins the rest with dots again: "web1.example.com" becomes
    // ".example.com". A name without a dot becomes an empty line, which sed deletes, so the domain
    // stays empty.
    sysutil::SpawnResult r = sysutil::runShell(
        std::string("cat ") + from + " | awk -F. 'OFS=\".\"{$1=\"\";print}' | sed /^$/d", o);
    ret = !r.started ? kCallNoShell : r.signaled() ? kCallSignaled : kCallOk;
    status = r.started ? (r.signaled() ? 0 : r.exitCode()) : -1;
    if (!r.ok()) return false;
    std::string text = tmp.readAll();
    domain.clear();
    if (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string first = text.substr(0, nl == std::string::npos ? text.size() : nl + 1);
        first.pop_back();  // its last character, the newline
        domain = first;
    }
    return true;
}

}  // namespace

void chooseHostname(char (&out)[kHostBufSize]) {
    // A name longer than 299 characters is cut to fit, and the result is terminated in either
    // case.
    std::snprintf(out, sizeof out, "%s", gCompname[0] ? gCompname : gIf[0].hostname);
}

void applyHostname() {
    char host[kHostBufSize];
    chooseHostname(host);
    writeNetworkFile(true, host, false);
    writeLog(gLogFp, "%s", infoText(14));
    writeLog(gLogFp, "Apply hostname done.");
}

void RHEL7_applyHostname() {
    char host[kHostBufSize];
    chooseHostname(host);
    writeNetworkFile(false, host, true);
    // No HOSTNAME= line on these releases: the name goes to /etc/hostname.
    writeLog(gLogFp, "The network file has been written (without a host name: it goes to /etc/hostname).");

    if (!fileExists(kEtcHostname) || !backupCopy(kEtcHostname, "/etc/hostname.bak"))
        abortApp("Backup /etc/hostname failed.");
    writeLog(gLogFp, "Backup /etc/hostname succeeded.");
    FileWriter w(kEtcHostname);
    w << std::string(host) + "\n";
    if (!w.commit()) abortApp("Edit /etc/hostname for rhel7 failed.");
    writeLog(gLogFp, "Edit /etc/hostname for rhel7 succeeded.");
    writeLog(gLogFp, "Apply hostname for rhel7 done.");
}

void SUSE_applyHostname() {
    char host[kHostBufSize];
    chooseHostname(host);
    ::unlink("/etc/HOSTNAME.org");
    // This copy is both the backup and the input of oldDomain, so it must exist before the domain
    // is read.
    if (!fileExists("/etc/HOSTNAME") || !backupCopy("/etc/HOSTNAME", "/etc/HOSTNAME.org"))
        abortApp("%s", errText(36));
    std::string domain;
    int ret = 0, status = 0;
    bool unreadable = false;
    if (!oldDomain("/etc/HOSTNAME.org", domain, ret, status, unreadable)) {
        if (unreadable) abortApp("open domain temp file error!!");
        abortApp("get domain name error!!");
    }
    FileWriter w("/etc/HOSTNAME");
    // With the name "web1", an old domain ".example.com" gives "web1.example.com"; without an old
    // domain the result is "web1.site".
    w << std::string(host) + (domain.empty() ? ".site" : domain) + "\n";
    if (!w.commit()) abortApp("%s", errText(37));
    writeLog(gLogFp, "%s", infoText(30));
    writeLog(gLogFp, "%s", infoText(16));
}

void SUSE12_applyHostname() {
    char host[kHostBufSize];
    chooseHostname(host);
    int status = 0;
    int ret = callCommand(&status, {"cp", "/etc/hostname", "/etc/hostname.bak"});
    // ret tells how the call itself ended and status is the exit status of cp, so both must be 0.
    if (ret != 0 || status != 0)
        abortApp("Backup /etc/hostname failed on SuSE12, retType=%d, retNo=%d", ret, status);
    writeLog(gLogFp, "Backup /etc/hostname succeeded on SuSE12.");
    std::string domain;
    bool unreadable = false;
    if (!oldDomain("/etc/hostname.bak", domain, ret, status, unreadable)) {
        if (unreadable) abortApp("open domain temp file error on SuSE12.");
        abortApp("get domain name error on SuSE12, retType=%d, retNo=%d", ret, status);
    }
    FileWriter w(kEtcHostname);
    // No ".site" is added here, unlike in SUSE_applyHostname: without an old domain the bare name
    // is written.
    w << std::string(host) + domain + "\n";
    if (!w.commit()) abortApp("Edit /etc/hostname for SuSE12 failed.");
    writeLog(gLogFp, "Edit /etc/hostname for SuSE12 succeeded.");
    writeLog(gLogFp, "Apply hostname for SuSE12 done.");
}

void UBUNTU_applyHostname() {
    char host[kHostBufSize];
    chooseHostname(host);
    int status = 0;
    int ret = callCommand(&status, {"cp", kEtcHostname, std::string(kEtcHostname) + ".bak"});
    if (ret != 0 || status != 0)
        abortApp("UBUNTU_applyHostname:Backup %s failed, retType=%d, retNo=%d", kEtcHostname, ret, status);
    writeLog(gLogFp, "UBUNTU_applyHostname:Backup %s succeeded.", kEtcHostname);
    FileWriter w(kEtcHostname);
    // The old domain is not carried over; the file holds just the chosen name.
    w << std::string(host) + "\n";
    if (!w.commit()) abortApp("UBUNTU_applyHostname:open %s failed.", kEtcHostname);
    writeLog(gLogFp, "UBUNTU_applyHostname:Apply hostname done.");
}
