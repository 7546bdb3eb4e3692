#include "applier/dns.h"

#include "applier/config.h"
#include "applier/fileops.h"
#include "applier/frame.h"
#include "applier/settings.h"
#include "common/writelog.h"
#include "sysutil/linereader.h"

#include <cstdio>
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

void applyDns() {
    if (!fileExists(kResolvConf)) {
        writeLog(gLogFp, "/etc/resolv.conf does not exist.");
        return;
    }
    if (!backupCopy(kResolvConf, kResolvBak)) abortApp("%s", errText(23));
    std::FILE* in = std::fopen(kResolvBak, "re");
    FileWriter out(kResolvConf);
    if (!in || !out.ok()) {
        if (in) std::fclose(in);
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
