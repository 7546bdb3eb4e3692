#include "cleaner/hosts.h"

#include "cleaner/cleancfg.h"
#include "cleaner/cleanframe.h"
#include "common/fileops.h"

namespace {

constexpr const char* kHosts = "/etc/hosts";
constexpr const char* kHostsBak = "/etc/hosts.bak";

}  // namespace

std::string hostsWithoutHostname(const std::string& hosts) {
    std::string out;
    std::size_t pos = 0;
    bool dropRest = false;  // the rest of a long line that was replaced
    while (pos < hosts.size()) {
        std::size_t nl = hosts.find('\n', pos);
        std::size_t end = nl == std::string::npos ? hosts.size() : nl + 1;
        std::size_t len = std::min(end - pos, kHostsLineMax);
        std::string piece = hosts.substr(pos, len);
        bool lineEnds = pos + len == end;
        pos += len;
        if (dropRest) {
            dropRest = !lineEnds;
            continue;
        }
        if (piece[0] != '#') {
            std::size_t b = piece.find_first_not_of(" \t\n");
            if (b != std::string::npos) {
                std::size_t e = piece.find_first_of(" \t\n", b);
                if (piece.compare(b, e == std::string::npos ? std::string::npos : e - b, "127.0.0.1") == 0) {
                    out += kHostsLoopbackLine;
                    dropRest = !lineEnds;
                    continue;
                }
            }
        }
        out += piece;
    }
    return out;
}

void delHostname() {
    if (!backupCopy(kHosts, kHostsBak)) abortApp("%s", errText(19));
    std::string hosts;
    if (!sysutil::readFile(kHostsBak, hosts)) abortApp("%s", errText(20));
    FileWriter out(kHosts);
    if (!out.ok()) abortApp("%s", errText(20));
    out << hostsWithoutHostname(hosts);
    if (!out.commit()) abortApp("%s", errText(20));
}
