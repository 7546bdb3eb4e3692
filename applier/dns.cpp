#include "applier/dns.h"

#include "applier/config.h"
#include "common/fileops.h"
#include "applier/frame.h"
#include "applier/settings.h"
#include "common/distprofile.h"
#include "common/ostype.h"
#include "common/writelog.h"
#include "sysutil/spawn.h"
#include "sysutil/linereader.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <string>

namespace {

constexpr const char* kResolvConf = "/etc/resolv.conf";
constexpr const char* kResolvBak = "/etc/resolv.conf.bak";

// Kept unless its first word is "nameserver" or it holds only blanks and tabs.
bool keepLine(const std::string& piece) {
    std::size_t b = piece.find_first_not_of(" \t");
    if (b == std::string::npos) return false;            // blanks and tabs only
    if (piece[b] == '\n') return b == 0;                  // "\n" is kept, "  \n" is not
    std::size_t e = piece.find_first_of(" \t\n", b);
    return piece.substr(b, e == std::string::npos ? std::string::npos : e - b) != "nameserver";
}

}  // namespace

namespace {

void rewriteResolver() {
    if (!backupCopy(kResolvConf, kResolvBak)) abortApp("%s", errText(23));
    std::FILE* in = std::fopen(kResolvBak, "re");
    FileWriter out(kResolvConf);
    if (!in || !out.ok()) {
        if (in) std::fclose(in);
        out.discard();
        abortApp("%s", errText(24));
    }
    sysutil::LineReader rd(in, kResolvLineMax);
    std::string piece;
    while (rd.next(piece))
        if (keepLine(piece)) out << piece;
    std::fclose(in);
    for (const char* dns : {gDns1, gDns2, gDns3})
        if (dns[0]) out << "nameserver " + std::string(dns) + "\n";
    for (const InterfaceSettings& e : gIf)
        if (e.dns_ipv6[0]) out << "nameserver " + std::string(e.dns_ipv6) + "\n";
    if (!out.commit()) abortApp("%s", errText(24));
    writeLog(gLogFp, "%s", infoText(18));
}

// True when a line of the text holds the pattern (what grep would find).
bool anyLineHas(const std::string& text, const char* pattern) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (line.find(pattern) != std::string::npos) return true;
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return false;
}

}  // namespace

void applyDns() {
    if (!fileExists(kResolvConf)) {
        writeLog(gLogFp, "/etc/resolv.conf does not exist.");
        return;
    }
    rewriteResolver();
}

void applyDnsEx() {
    if (!fileExists(kResolvConf)) {
        writeLog(gLogFp, "/etc/resolv.conf does not exist.");
        if (!distProfile(gOsType).nmDns) return;
        int fd = ::open(kResolvConf, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            writeLog(gLogFp, "Create /etc/resolv.conf failed.");
            return;
        }
        ::close(fd);
        writeLog(gLogFp, "Create /etc/resolv.conf succeed.");
    }
    rewriteResolver();
}

const char* nmDnsMode(const std::string& cfg) {
    for (const char* mode : {"none", "dnsmasq", "unbound", "systemd-resolved"})
        if (anyLineHas(cfg, (std::string("dns=") + mode).c_str())) return mode;
    if (anyLineHas(cfg, "dns=default") || !anyLineHas(cfg, "dns=")) return "default";
    return "";
}

void applyDnsRHEL8() {
    if (!gDNSFlag && !gDNSV6Flag) return;
    // The configuration is asked for once; the searches that follow all look
    // at the same text.
    sysutil::SpawnOptions o;
    o.captureStdout = true;
    o.discardStderr = true;
    std::fflush(nullptr);
    sysutil::SpawnResult r = sysutil::run({"NetworkManager", "--print-config"}, o);
    const std::string mode = nmDnsMode(r.started ? r.out : std::string());
    if (mode == "none") {
        writeLog(gLogFp, "Networkmanager:dns=none. Call applyDnsEx.");
        applyDnsEx();
        return;
    }
    if (mode != "default") {
        if (mode.empty())
            writeLog(gLogFp, "Networkmanager:DNS mode is not supported. Skip.");
        else
            writeLog(gLogFp, "Networkmanager:dns=%s. Skip.", mode.c_str());
        return;
    }
    if (fileExists(kNMDropIn) && !backupCopy(kNMDropIn, std::string(kNMDropIn) + ".bak"))
        abortApp("Backup of a %s file failed.", kNMDropIn);
    FileWriter out(kNMDropIn);
    if (!out.ok()) abortApp("%s opening failed.", kNMDropIn);
    std::string list;
    auto add = [&list](const char* s) {
        if (!s[0]) return;
        if (!list.empty()) list += ",";
        list += s;
    };
    for (const char* dns : {gDns1, gDns2, gDns3}) add(dns);
    for (const InterfaceSettings& e : gIf) add(e.dns_ipv6);
    if (!list.empty()) {
        writeLog(gLogFp, "DNS IP is %s.", list.c_str());
        out << "[global-dns-domain-*]\n" << "servers=" + list;
    }
    if (!out.commit()) abortApp("%s opening failed.", kNMDropIn);
    writeLog(gLogFp, "%s", infoText(18));
}
