// SUSE bond writer: the bond's ifcfg file with its slaves, bonding options and
// addresses, and (SUSE up to 11) its route lines.
#include "applier/susebond.h"

#include "applier/bond.h"
#include "applier/config.h"
#include "common/fileops.h"
#include "applier/frame.h"
#include "applier/netaddr.h"
#include "applier/suse.h"
#include "common/writelog.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The bond lines that come before the address part. `slaves` are the values
// of the BONDING_SLAVE_n lines, already fit for the file.
std::string bondHead(const InterfaceSettings& s, const OldValues& old, bool suse12,
                     const std::vector<std::string>& slaves) {
    std::string out = suseQuoted("BOOTPROTO", s.bootproto);
    const std::string* startmode = old.get("STARTMODE");
    if (startmode)
        out += "STARTMODE=" + *startmode + "\n";
    else
        out += suse12 ? "STARTMODE='auto'\n" : "STARTMODE=\n";
    out += "\nBONDING_MASTER='yes'\n";
    const std::string* opts = old.get("BONDING_MODULE_OPTS");
    out += "BONDING_MODULE_OPTS=" + (opts ? *opts : std::string("'") + kSuseBondDefaultOpts + "'") + "\n";
    for (std::size_t i = 0; i < slaves.size(); ++i)
        out += "BONDING_SLAVE_" + std::to_string(i) + "=" + slaves[i] + "\n";
    out += "\n";
    return out;
}

// Route lines of a bond: those accepted, and the address positions of those
// refused (logged once the bond file is backed up).
struct Routes {
    std::vector<std::string> lines;
    std::vector<int> refused;
};

// Address part and route lines of a bond's settings (network and broadcast
// computed into `s`); false when a value cannot stay inside its quotes.
bool addressPart(InterfaceSettings& s, int bondNo, Routes* routes, std::string& out) {
    const bool dhcp = std::strcmp(s.bootproto, "dhcp") == 0;
    const int n = bondPositions(s);
    std::vector<const char*> values {s.bootproto};
    for (int p = 0; p < n; ++p) {
        const char* addr = ipv4Addr(s, p);
        const char* mask = ipv4Mask(s, p);
        fillNetwork(s, p, addr, mask);
        if (p == 0 && dhcp) {
            out += suseQuoted("USERCTL", "no") + suseQuoted("PEERDNS", "no") +
                   suseQuoted("DHCP_HOSTNAME", s.hostname) + "\n";
            values.push_back(s.hostname);
        } else if (p == 0) {
            out += suseQuoted("NETWORK", s.network[0]) + suseQuoted("BROADCAST", s.broadcast[0]) +
                   suseQuoted("IPADDR", addr) + suseQuoted("NETMASK", mask) + "\n";
            values.insert(values.end(), {s.network[0], s.broadcast[0], addr, mask});
        } else {
            if (p == 1) out += "PREFIXLEN=''\n";
            const std::string k = std::to_string(p);
            out += suseQuoted("IPADDR_" + k, addr) + suseQuoted("NETMASK_" + k, mask) + suseQuoted("LABEL_" + k, k);
            values.insert(values.end(), {addr, mask});
        }
        if (!routes) continue;
        char* gw = p == 0 ? s.gateway : s.gateway_mlt[p - 1];
        if (!gw[0]) continue;
        if (SUSE_checkRouteparam(gw, bondNo, 1) == 0)
            routes->lines.push_back(gw);
        else
            routes->refused.push_back(p);
    }
    for (const char* v : values)
        if (!suseQuotable(v)) return false;
    return true;
}

// The messages of the two flavours of the writer.
struct Flavor {
    bool suse12;
    const char* writer;
};

void writeBond(const std::string& bond, InterfaceSettings s, const std::vector<std::string>& slaves,
               const Flavor& f) {
    const std::string dir = gSUSEIfDir;
    const std::string path = dir + "/ifcfg-" + bond;
    OldValues old;
    OldFile r = readOldValues(path, {"BONDING_MODULE_OPTS", "STARTMODE"}, {}, old);
    if (r == OldFile::Missing) {
        if (f.suse12) abortApp("Open to read %s/ifcfg-bondx failed on SUSE12.", dir.c_str());
        abortApp("%s", errText(45));
    }
    if (r == OldFile::LineTooLong) {
        logLineTooLong(f.writer, path, s);
        return;
    }
    std::string content = bondHead(s, old, f.suse12, slaves);
    Routes routes;
    bool fits;
    if (f.suse12) {
        fits = SUSE12_applyVadapt_ToFile(path, s, content);
    } else {
        fits = addressPart(s, std::atoi(bond.c_str() + std::strlen("bond")), &routes, content);
        if (!fits) suseLogRefused(f.writer, path, s);
    }
    if (!fits) return;

    if (!suseFreshBackup(path, dir + "/bak.ifcfg-" + bond)) {
        if (f.suse12) abortApp("Backup %s/ifcfg-bondx failed on SUSE12.", dir.c_str());
        abortApp("%s", errText(32));
    }
    if (f.suse12)
        writeLog(gLogFp, "Backup %s/ifcfg-bondx succeeded on SUSE12.", dir.c_str());
    else
        writeLog(gLogFp, "%s", infoText(27));
    for (int p : routes.refused) {
        writeLog(gLogFp, p == 0 ? "SUSE_applyVadapt:SUSE_checkRouteparam firstIP fail!!"
                                : "SUSE_applyVadapt:SUSE_checkRouteparam multi-IP fail!!");
        suseRefuseGateway(s, p);
    }

    FileWriter w(path);
    if (w.ok()) {
        w << content;
        if (w.commit()) {
            if (!routes.lines.empty() && !suseAppendRoutes(routes.lines)) abortApp("%s", errText(44));
            return;
        }
    }
    if (f.suse12) abortApp("Open to write %s/ifcfg-bondx failed on SUSE12.", dir.c_str());
    abortApp("%s", errText(46));
}

}  // namespace

bool SUSE12_applyVadapt_ToFile(const std::string& path, InterfaceSettings& settings, std::string& content) {
    std::string part;
    if (!addressPart(settings, 0, nullptr, part)) {
        suseLogRefused("SUSE12_applyVadapt", path, settings);
        return false;
    }
    content += part;
    return true;
}

void SUSE_applyVadapt() {
    for (const NicInfo& b : giAns_inf) {
        if (!b.name[0]) break;
        const InterfaceSettings* e = settingsBySlaveNo(b, false, true);
        if (!e) continue;
        std::vector<std::string> slaves;
        for (int n : b.slaveNo) {
            if (n < 0) break;
            slaves.push_back("eth" + std::to_string(n));
        }
        writeBond(b.name, *e, slaves, {false, "SUSE_applyVadapt"});
    }
    writeLog(gLogFp, "%s", infoText(25));
}

void SUSE12_applyVadapt() {
    forEachBondBySlaveName("Acquire bond-master NICs'information for SUSE12 failed.",
                           [](const NicInfo& b, const InterfaceSettings& e) {
        if (!e.bootproto[0]) return;
        // Interface names come from the kernel; one that the shell would
        // read otherwise is written quoted.
        std::vector<std::string> slaves;
        for (const auto& name : b.slaveName) {
            if (!name[0]) break;
            slaves.push_back(shellValue(name));
        }
        writeBond(b.name, e, slaves, {true, "SUSE12_applyVadapt"});
        susePassOverGateways(e);
    });
    writeLog(gLogFp, "End apply bonding network for SUSE12.");
}
