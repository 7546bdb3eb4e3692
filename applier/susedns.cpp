#include "applier/susedns.h"

#include "common/fileops.h"
#include "applier/frame.h"
#include "applier/settings.h"
#include "common/textutil.h"
#include "common/writelog.h"
#include "sysutil/atomicfile.h"

#include <string>

namespace {

constexpr const char* kServersKey = "NETCONFIG_DNS_STATIC_SERVERS";
constexpr const char* kPolicyKey = "NETCONFIG_DNS_POLICY";
constexpr const char* kForwarderKey = "NETCONFIG_DNS_FORWARDER";

std::string assign(const char* key, const std::string& value) {
    return std::string(key) + "=\"" + value + "\"\n";
}

}  // namespace

std::string netconfigWithDns(const std::string& old, const std::string& servers) {
    const bool have = !servers.empty();
    bool seenServers = false, seenPolicy = false, seenForwarder = false;
    std::string out;
    std::size_t pos = 0;
    while (pos < old.size()) {
        std::size_t nl = old.find('\n', pos);
        std::size_t end = nl == std::string::npos ? old.size() : nl + 1;
        const std::string line = old.substr(pos, end - pos);
        pos = end;
        // A line is judged by its first piece; a line that is replaced goes
        // as a whole, one that is kept stays as a whole.
        const std::string head = line.substr(0, kNetConfigLineMax);
        const std::string key = head.substr(0, head.find_first_of("=\n"));
        if (key == kServersKey) {
            out += have ? assign(kServersKey, servers) : std::string(kServersKey) + "=\n";
            seenServers = seenServers || have;
        } else if (have && key == kPolicyKey) {
            out += assign(kPolicyKey, "auto");
            seenPolicy = true;
        } else if (have && key == kForwarderKey) {
            out += assign(kForwarderKey, "resolver");
            seenForwarder = true;
        } else {
            out += line;
        }
    }
    if (have) {
        if (!out.empty() && out.back() != '\n') out += "\n";
        if (!seenServers) out += assign(kServersKey, servers);
        if (!seenPolicy) out += assign(kPolicyKey, "auto");
        if (!seenForwarder) out += assign(kForwarderKey, "resolver");
    }
    return out;
}

void applyDnsSUSE12() {
    const std::string path = kSuseNetConfig;
    const std::string bak = path + ".bak";
    if (!fileExists(path)) {
        writeLog(gLogFp, "%s is not exist.", path.c_str());
        return;
    }
    if (!backupCopy(path, bak)) abortApp("Backup %s for SUSE12 failed.", path.c_str());
    writeLog(gLogFp, "Backup %s for SUSE12 succeed.", path.c_str());

    std::string servers;
    for (const char* dns : {gDns1, gDns2, gDns3}) {
        if (checkAddr(dns) != 0) continue;
        if (!servers.empty()) servers += " ";
        servers += dns;
    }
    std::string old;
    if (!sysutil::readFile(bak, old)) abortApp("open config or config.bak failed.");
    FileWriter w(path);
    if (!w.ok()) abortApp("open config or config.bak failed.");
    w << netconfigWithDns(old, servers);
    if (!w.commit()) abortApp("open config or config.bak failed.");
}
