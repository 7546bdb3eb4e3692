#include "applier/suse.h"

#include "applier/bond.h"
#include "applier/config.h"
#include "common/fileops.h"
#include "applier/frame.h"
#include "applier/netaddr.h"
#include "applier/runresult.h"
#include "common/nicinfo.h"
#include "common/textutil.h"
#include "common/writelog.h"
#include "sysutil/atomicfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

bool isDhcp(const InterfaceSettings& e) { return std::strcmp(e.bootproto, "static") != 0; }

bool opensForReading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string routesPath() { return std::string(gSUSEIfDir) + "/" + kSuseRoutesName; }


// The gateway that SUSE_setDefaultGateway made the default route: its entry
// (as read from the rep file, 1-based), address position and rep line.
struct DefaultRoute {
    int repEntry = 0;
    int position = -1;
    std::size_t line = 0;
};
DefaultRoute gDefaultRoute;

bool isDefaultRoute(const InterfaceSettings& e, int p) {
    return e.repEntry != 0 && e.repEntry == gDefaultRoute.repEntry && p == gDefaultRoute.position;
}

}  // namespace

// The item of a gateway_mlt list is named.
void suseRefuseGateway(const InterfaceSettings& e, int p) {
    if (!isDefaultRoute(e, p)) refuseGateway(e, p, kGatewayNoRoute);
}

// The further items of the default route's line stay with it.
void susePassOverGateways(const InterfaceSettings& e) {
    for (int p = 0; p < bondPositions(e); ++p)
        if (ipv4Gateway(e, p)[0] && gatewayLineOf(e, p) != gDefaultRoute.line) ignoreGateway(e, p, kGatewayDefaultOnly);
}

// The routes file is rewritten with its old content and the new lines, so
// that it is never left half-written. A last line without its newline is
// ended first, so that no route runs into it.
bool suseAppendRoutes(const std::vector<std::string>& lines) {
    const std::string path = routesPath();
    std::string data;
    if (fileExists(path) && !sysutil::readFile(path, data)) return false;
    FileWriter w(path);
    if (!w.ok()) return false;
    w << data;
    if (!data.empty() && data.back() != '\n') w << "\n";
    for (const std::string& l : lines) w << l << "\n";
    return w.commit();
}

bool suseFreshBackup(const std::string& path, const std::string& bak) {
    if (::unlink(bak.c_str()) != 0 && errno != ENOENT) return false;
    return backupCopy(path, bak);
}

void suseLogRefused(const char* writer, const std::string& path, const InterfaceSettings& e) {
    writeLog(gLogFp,
             "%s:a value for %s holds a single quote or a control character and cannot be written; "
             "the file is left as it was.",
             writer, path.c_str());
    failEntryNetwork(e, "writing " + path + ": a value holds a single quote or a control character");
}

std::string suseQuoted(const std::string& key, const std::string& value) { return key + "='" + value + "'\n"; }

bool suseQuotable(const char* value) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p)
        if (*p == '\'' || *p < 0x20 || *p == 0x7f) return false;
    return true;
}

int SUSE_checkRouteparam(char* route, int number, int isBond) {
    const std::size_t len = std::strlen(route);
    if (len > kRouteLineMax) {
        writeLog(gLogFp, "SUSE_checkRouteparam:a route line of %zu characters is refused (at most %zu).", len,
                 kRouteLineMax);
        return -1;
    }
    const std::string text(route, len);
    std::string words[kRouteWords];
    std::size_t pos = 0;
    for (std::string& w : words) {
        std::size_t b = text.find_first_not_of(' ', pos);
        if (b == std::string::npos) return -1;
        std::size_t e = text.find(' ', b);
        w = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
        pos = e == std::string::npos ? text.size() : e + 1;   // past the blank that ends the word
    }
    if (checkAddr(words[1].c_str()) != 0 || checkAddr(words[2].c_str()) != 0) return -1;
    if (strcasecmp(words[3].c_str(), "eth") != 0 && strcasecmp(words[3].c_str(), "bond") != 0) return -1;

    std::string out = words[0] + " " + words[1] + " " + words[2] + " " + (isBond ? "bond" : "eth") +
                      std::to_string(number) + " " + text.substr(pos);
    if (out.size() > kRouteLineMax) {
        writeLog(gLogFp, "SUSE_checkRouteparam:a route line of %zu characters is refused (at most %zu).",
                 out.size(), kRouteLineMax);
        return -1;
    }
    std::memcpy(route, out.c_str(), out.size() + 1);
    return 0;
}

int SUSE_checkDefaultRouteparam(const char* text) { return checkAddr(text) == 0 ? 0 : -1; }

void SUSE_setDefaultGateway() {
    gDefaultRoute = DefaultRoute();
    for (const InterfaceSettings& e : gIf) {
        if (!e.bootproto[0]) continue;
        const int n = bondPositions(e);
        for (int p = 0; p < n; ++p) {
            const char* gw = ipv4Gateway(e, p);
            if (!gw[0] || SUSE_checkDefaultRouteparam(gw) != 0) continue;
            gDefaultRoute = {e.repEntry, p, gatewayLineOf(e, p)};
            if (!suseAppendRoutes({"default " + std::string(gw) + " - -"})) abortApp("%s", errText(41));
            writeLog(gLogFp, "%s", infoText(31));
            writeLog(gLogFp, "finish set default gateway!!");
            return;
        }
    }
    writeLog(gLogFp, "finish set default gateway!!");
}

bool suseNicContent(InterfaceSettings& e, std::string& out) {
    out.clear();
    const bool dhcp = isDhcp(e);
    const int n = bondPositions(e);
    std::string s = suseQuoted("BOOTPROTO", e.bootproto) + suseQuoted("STARTMODE", "auto");
    std::vector<const char*> values {e.bootproto};
    for (int p = 0; p < n; ++p) {
        const char* addr = ipv4Addr(e, p);
        const char* mask = ipv4Mask(e, p);
        fillNetwork(e, p, addr, mask);
        if (p == 0 && dhcp) {
            s += suseQuoted("USERCTL", "no") + suseQuoted("PEERDNS", "no") + suseQuoted("TYPE", "Ethernet") +
                 suseQuoted("DHCP_HOSTNAME", e.hostname);
            values.push_back(e.hostname);
        } else if (p == 0) {
            s += suseQuoted("NETWORK", e.network[0]) + suseQuoted("BROADCAST", e.broadcast[0]) +
                 suseQuoted("IPADDR", addr) + suseQuoted("NETMASK", mask);
            values.insert(values.end(), {e.network[0], e.broadcast[0], addr, mask});
        } else {
            if (p == 1) s += "PREFIXLEN=''\n";
            const std::string k = std::to_string(p);
            s += suseQuoted("IPADDR_" + k, addr) + suseQuoted("NETMASK_" + k, mask) + suseQuoted("LABEL_" + k, k);
            values.insert(values.end(), {addr, mask});
        }
    }
    for (const char* v : values)
        if (!suseQuotable(v)) return false;
    out = std::move(s);
    return true;
}

void SUSE_writeNicFiles(const char files[kBondMaxNo][kSuseFileSize]) {
    const std::string dir = gSUSEIfDir;
    for (int N = 0; N < kIfEntries && N < kBondMaxNo; ++N) {
        InterfaceSettings& e = gIf[N];
        if (!e.bootproto[0] || e.teamslave == 1 || !files[N][0]) continue;
        const std::string name = files[N];
        const std::string path = dir + "/" + name;
        std::string content;
        if (!suseNicContent(e, content)) {
            suseLogRefused("SUSE_applyNetwork", path, e);
            continue;
        }
        if (opensForReading(path)) {
            if (!suseFreshBackup(path, dir + "/bak." + name)) abortApp("%s", errText(22));
            writeLog(gLogFp, "%s", infoText(21));
        }
        FileWriter w(path);
        if (!w.ok()) abortApp("%s", errText(43));
        w << content;
        if (!w.commit()) abortApp("%s", errText(43));

        std::vector<std::string> routes;
        const int n = bondPositions(e);
        for (int p = 0; p < n; ++p) {
            char* gw = p == 0 ? e.gateway : e.gateway_mlt[p - 1];
            if (!gw[0]) continue;
            if (SUSE_checkRouteparam(gw, N, 0) == 0) {
                routes.push_back(gw);
                continue;
            }
            writeLog(gLogFp, p == 0 ? "SUSE_applyNetwork:SUSE_checkRouteparam firstIP fail!!"
                                    : "SUSE_applyNetwork:SUSE_checkRouteparam multi-IP fail!!");
            suseRefuseGateway(e, p);
        }
        if (!routes.empty() && !suseAppendRoutes(routes)) abortApp("%s", errText(44));
    }
    writeLog(gLogFp, "%s", infoText(17));
}

void SUSE_applyNetwork() {
    char files[kBondMaxNo][kSuseFileSize] = {};
    int ret = GetSUSENICFileList(files);
    if (ret < 0) {
        writeLog(gLogFp, "GetSUSENICFileList error(ErrCode=%d)", ret);
        abortApp("%s", errText(42));
    }
    SUSE_writeNicFiles(files);
}

void SUSE12_applyNetwork() {
    const std::string dir = gSUSEIfDir;
    forEachPlainNicByName(
        [](int ret, int err) {
            abortApp("Acquire non-bond also non-slave NIC's information for SUSE12 failed.(ReturnCode=%d,ErrCode=%d)",
                     ret, err);
        },
        [&dir](const NicInfo& info, InterfaceSettings& entry) {
            const char* nic = info.name;
            if (!entry.bootproto[0]) return;
            const std::string path = dir + "/ifcfg-" + nic;
            if (!opensForReading(path)) abortApp("open to read %s/ifcfg-%s for SUSE12 failed.", dir.c_str(), nic);
            std::string content;
            if (!suseNicContent(entry, content)) {
                suseLogRefused("SUSE12_applyNetwork", path, entry);
                return;
            }
            if (!suseFreshBackup(path, dir + "/bak.ifcfg-" + nic))
                abortApp("Backup %s/ifcfg-%s failed on SUSE12.", dir.c_str(), nic);
            writeLog(gLogFp, "Backup %s/ifcfg-%s succeeded on SUSE12.", dir.c_str(), nic);
            FileWriter w(path);
            if (!w.ok()) abortApp("open to write %s/ifcfg-%s for SUSE12 failed.", dir.c_str(), nic);
            w << content;
            if (!w.commit()) abortApp("open to write %s/ifcfg-%s for SUSE12 failed.", dir.c_str(), nic);
            susePassOverGateways(entry);
        });
    writeLog(gLogFp, "Apply network succeed for SUSE12.");
}

int SUSE_restoreDHCPconfig() {
    if (gDns1[0] || gDns2[0] || gDns3[0] || !fileExists(kSuseDhcpSaved)) return 0;
    if (!sysutil::copyFile(kSuseDhcpSaved, kSuseDhcpFile)) return kRestoreCopyFailed;
    if (::unlink(kSuseDhcpSaved) != 0 && errno != ENOENT) return kRestoreRemoveFailed;
    return 0;
}
