// Red Hat ifcfg bond writer: the bond's main file and its alias files.
#include "applier/bond.h"

#include "applier/config.h"
#include "common/fileops.h"
#include "applier/frame.h"
#include "applier/ifcfg.h"
#include "applier/netaddr.h"
#include "common/writelog.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The messages and kept keys of the two flavours of the writer.
struct Flavor {
    // Names the calling function in the report of an overlong line.
    const char* writer;
    // Whether the UUID line of the old main file is carried into the new one.
    bool keepUuid;
    const char* openFailed;
    const char* done;
    // Must not return, because the caller reports a successful backup right after it.
    void (*backupFailed)();
    void (*backedUp)();
};

const Flavor kRhel6 {"applyVadapt", false, "Open redhat ifcfg-bond failed.\n", "Apply Virtual Adapter done.",
                     [] { abortApp("%s", errText(32)); }, [] { writeLog(gLogFp, "%s", infoText(27)); }};
const Flavor kRhel7 {"RHEL7_applyVadapt", true, "Open redhat7x ifcfg-bond failed.\n",
                     "Apply Virtual Adapter for rhel7 done.",
                     [] { abortApp("Backup ifcfg-bondx or ifcfg-bondx:y file failed."); },
                     [] { writeLog(gLogFp, "Backup ifcfg-bondx or ifcfg-bondx:y file succeeded."); }};

constexpr const char* kAliasFailed = "IPv4 multipule IP address set failed.\n";

// Writes back a value taken from an old file just as readOldValues gave it, without the shellValue
// step of ifcfgLine.
std::string kept(const char* key, const std::string& value) { return std::string(key) + "=" + value + "\n"; }

void writeBond(const std::string& bond, InterfaceSettings s, const Flavor& f) {
    const std::string dir = gIfDir;
    const std::string mainPath = dir + "/ifcfg-" + bond;
    OldValues old;
    std::vector<std::string> keys {"BONDING_OPTS"};
    if (f.keepUuid) keys.push_back("UUID");
    OldFile r = readOldValues(mainPath, keys, {"ONBOOT"}, old);
    if (r == OldFile::LineTooLong) {
        logLineTooLong(f.writer, mainPath, s);
        return;
    }
    if (r == OldFile::Missing) writeLog(gLogFp, "%s", f.openFailed);

    const bool isStatic = std::strcmp(s.bootproto, "static") == 0;
    const int n = bondPositions(s);
    // ONBOOT of each position's old file; the bond's own stands in where an
    // alias file had none.
    std::string onboot[kAddrSlots];
    for (int p = 0; p < n; ++p) {
        const char* addr = ipv4Addr(s, p);
        fillNetwork(s, p, addr, ipv4Mask(s, p));
        const std::string name = "ifcfg-" + bond + (p == 0 ? "" : ":" + std::to_string(p - 1));
        const std::string path = dir + "/" + name;
        OldValues own;
        OldFile o = p == 0 ? r : readOldValues(path, {}, {"ONBOOT"}, own);
        if (o == OldFile::LineTooLong) {
            logLineTooLong(f.writer, path, s);
            return;
        }
        if (o == OldFile::Missing) {
            if (p == 0) abortApp("%s", errText(31));
            onboot[p] = onboot[0];
            continue;
        }
        const std::string* v = (p == 0 ? old : own).get("ONBOOT");
        onboot[p] = v ? *v : onboot[0];
        if (!backupCopy(path, dir + "/bak." + name)) f.backupFailed();
        f.backedUp();
    }

    auto w = std::make_unique<FileWriter>(mainPath);
    if (!w->ok()) abortApp("%s", errText(31));
    *w << ifcfgLine("DEVICE", bond) << kept("ONBOOT", onboot[0]);
    if (const std::string* v = old.get("BONDING_OPTS")) *w << kept("BONDING_OPTS", *v);
    if (f.keepUuid)
        if (const std::string* v = old.get("UUID")) *w << kept("UUID", *v);
    if (s.dhcp_ipv6[0]) ifcfgIpv6Lines(*w, s, true);
    if (s.bootproto[0]) {
        for (int p = 0; p < n; ++p) {
            if (p > 0) {
                if (!w->commit()) {
                    if (p > 1) writeLog(gLogFp, "%s", kAliasFailed);
                    abortApp("%s", errText(31));
                }
                const std::string alias = bond + ":" + std::to_string(p - 1);
                w = std::make_unique<FileWriter>(dir + "/ifcfg-" + alias);
                if (!w->ok()) {
                    writeLog(gLogFp, "%s", kAliasFailed);
                    abortApp("%s", errText(31));
                }
                *w << ifcfgLine("DEVICE", alias) << kept("ONBOOT", onboot[p]);
            }
            *w << ifcfgLine("BOOTPROTO", s.bootproto);
            if (isStatic) {
                *w << ifcfgLine("NETWORK", s.network[p]) << ifcfgLine("BROADCAST", s.broadcast[p])
                   << ifcfgLine("IPADDR", ipv4Addr(s, p)) << ifcfgLine("GATEWAY", ipv4Gateway(s, p))
                   << ifcfgLine("NETMASK", ipv4Mask(s, p));
            } else {
                *w << "USERCTL=no\n" << "PEERDNS=no\n" << ifcfgLine("DHCP_HOSTNAME", s.hostname);
            }
        }
    }
    if (!w->commit()) {
        if (s.bootproto[0] && n > 1) writeLog(gLogFp, "%s", kAliasFailed);
        abortApp("%s", errText(31));
    }
}

}  // namespace

void applyVadapt() {
    for (const NicInfo& b : giAns_inf) {
        // The first record without a name ends the list.
        if (!b.name[0]) break;
        const InterfaceSettings* e = settingsBySlaveNo(b, true, false);
        // A bond without a settings entry keeps its files as they are.
        if (e) writeBond(b.name, *e, kRhel6);
    }
    writeLog(gLogFp, "%s", kRhel6.done);
}

void RHEL7_applyVadapt() {
    // Uses the same writer as applyVadapt, but pairs bonds with entries by slave name, and kRhel7
    // keeps the UUID.
    forEachBondBySlaveName(kBondListFailure,
                           [](const NicInfo& b, const InterfaceSettings& e) { writeBond(b.name, e, kRhel7); });
    writeLog(gLogFp, "%s", kRhel7.done);
}
