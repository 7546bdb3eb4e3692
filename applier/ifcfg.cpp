#include "applier/ifcfg.h"

#include "applier/bond.h"
#include "applier/config.h"
#include "common/fileops.h"
#include "applier/frame.h"
#include "applier/netaddr.h"
#include "applier/settings.h"
#include "common/nicinfo.h"
#include "common/writelog.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The messages of the two flavours of the writer.
struct Flavor {
    bool rhel7;
    const char* aliasFailed;
};

void backupOrAbort(const std::string& dir, const std::string& file, bool alias, const Flavor& f) {
    std::string path = dir + "/" + file;
    // A missing file is no failure: there is nothing to save, and the writer creates it.
    if (!fileExists(path)) return;
    bool ok = backupCopy(path, dir + "/bak." + file);
    if (!f.rhel7) {
        if (!ok) abortApp("%s", errText(22));
        writeLog(gLogFp, "%s", infoText(21));
        return;
    }
    if (!ok) abortApp(alias ? "Backup ifcfg-x:y file for rhel7 failed." : "Backup ifcfg-x file for rhel7 failed.");
    writeLog(gLogFp, alias ? "Backup ifcfg-x:y file for rhel7 succeeded." : "Backup ifcfg-x file succeeded.");
}

void writeInterface(InterfaceSettings& e, const std::string& dev, const Flavor& f) {
    const std::string dir = gIfDir;
    const std::string mainName = "ifcfg-" + dev;
    backupOrAbort(dir, mainName, false, f);
    auto w = std::make_unique<FileWriter>(dir + "/" + mainName);
    bool alias = false;
    // Puts the current file in place; an alias file that cannot be written
    // ends the entry's address slots.
    auto finish = [&]() {
        if (w->commit() || !alias) return true;
        writeLog(gLogFp, "%s", f.aliasFailed);
        return false;
    };
    *w << ifcfgLine("DEVICE", dev) << "ONBOOT=yes\n" << "TYPE=Ethernet\n";
    if (e.dhcp_ipv6[0]) ifcfgIpv6Lines(*w, e, false);

    if (e.bootproto[0]) {
        bool isStatic = std::strcmp(e.bootproto, "static") == 0;
        for (int k = 0; k < kAddrSlots; ++k) {
            const char* addr = ipv4Addr(e, k);
            if (k >= 1 && !addr[0]) break;
            fillNetwork(e, k, addr, ipv4Mask(e, k));
            if (k >= 1) {
                if (!finish()) return;
                std::string aliasName = mainName + ":" + std::to_string(k - 1);
                backupOrAbort(dir, aliasName, true, f);
                w = std::make_unique<FileWriter>(dir + "/" + aliasName);
                alias = true;
                if (!w->ok()) {
                    writeLog(gLogFp, "%s", f.aliasFailed);
                    return;
                }
                *w << ifcfgLine("DEVICE", dev + ":" + std::to_string(k - 1)) << "ONBOOT=yes\n"
                   << "TYPE=Ethernet\n";
            }
            *w << ifcfgLine("BOOTPROTO", e.bootproto);
            if (isStatic) {
                *w << ifcfgLine("NETWORK", e.network[k]) << ifcfgLine("BROADCAST", e.broadcast[k])
                   << ifcfgLine("IPADDR", addr) << ifcfgLine("GATEWAY", ipv4Gateway(e, k))
                   << ifcfgLine("NETMASK", ipv4Mask(e, k));
            } else {
                *w << "USERCTL=no\n" << "PEERDNS=no\n" << ifcfgLine("DHCP_HOSTNAME", e.hostname);
            }
        }
    }
    finish();
}

}  // namespace

std::string ifcfgLine(const char* key, const std::string& value) {
    return std::string(key) + "=" + shellValue(value) + "\n";
}

void ifcfgIpv6Lines(FileWriter& w, const InterfaceSettings& e, bool gatewayLast) {
    w << "IPV6INIT=yes\n";
    // In this mode addresses and routes come from router advertisements, so the entry's own
    // address and gateway are not written.
    if (std::strcmp(e.dhcp_ipv6, "radvd") == 0) {
        w << "IPV6_AUTOCONF=yes\n" << "IPV6_PEERDNS=no\n" << "IPV6_PEERROUTES=yes\n";
        return;
    }
    const bool isStatic = std::strcmp(e.dhcp_ipv6, "static") == 0;
    if (isStatic && gatewayLast) {
        w << "IPV6_AUTOCONF=no\n";
        if (e.gateway_ipv6[0]) w << ifcfgLine("IPV6_DEFAULTGW", e.gateway_ipv6);
    } else {
        // This branch also serves DHCP entries, for which gatewayLast makes no difference.
        if (e.gateway_ipv6[0]) w << ifcfgLine("IPV6_DEFAULTGW", e.gateway_ipv6);
        w << "IPV6_AUTOCONF=no\n";
    }
    if (isStatic) {
        w << ifcfgLine("IPV6ADDR", std::string(e.ipaddr_ipv6) + "/" + e.prefix_ipv6);
        std::string extra;
        for (int k = 1; k < kAddrSlots; ++k) {
            // Empty slots are skipped here, so a gap does not hide later addresses as it does for
            // IPv4.
            if (!ipv6Addr(e, k)[0]) continue;
            if (!extra.empty()) extra += " ";
            extra += std::string(ipv6Addr(e, k)) + "/" + ipv6Prefix(e, k);
        }
        if (!extra.empty()) {
            // The list is separated by spaces, so it needs quotes to remain one shell value.
            std::string quoted = "\"" + extra + "\"";
            // A value that the double quotes would not keep inert goes single-quoted.
            w << "IPV6ADDR_SECONDARIES=" +
                     (extra.find_first_of("\"$`\\\n") == std::string::npos ? quoted : shellValue(extra)) + "\n";
        }
    } else {
        w << "DHCPV6C=yes\n";
    }
}

void applyNetwork() {
    static const Flavor f {false, "IPv4 multipule IP address set failed.\n"};
    for (int n = 0; n < kIfEntries; ++n) {
        InterfaceSettings& e = gIf[n];
        if (e.teamslave == 1 || !hasSettings(e)) continue;
        writeInterface(e, "eth" + std::to_string(n), f);
    }
    writeLog(gLogFp, "%s", infoText(17));
}

void RHEL7_applyNetwork() {
    static const Flavor f {true, "IPv4 multipule IP address set failed."};
    forEachPlainNicByName(
        [](int ret, int err) {
            abortApp("Aquire non-bond also non-slave NICs' information failed.(ReturnCode=%d)(ErrCode=%d)",
                     ret, err);
        },
        [](const NicInfo& nic, InterfaceSettings& e) { writeInterface(e, nic.name, f); });
    writeLog(gLogFp, "Apply Network for rhel7 done.");
}
