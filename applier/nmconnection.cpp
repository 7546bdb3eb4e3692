#include "applier/nmconnection.h"

#include "applier/bond.h"
#include "applier/frame.h"
#include "applier/runresult.h"
#include "applier/settings.h"
#include "common/callsystem.h"
#include "common/nicinfo.h"
#include "common/writelog.h"
#include "sysutil/spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// How one nmcli call ended, in the result / exit status pair of callSystem.
struct Outcome {
    int result;
    int status;
    bool ok() const { return result == kCallOk && status == 0; }
};

// Runs nmcli with these arguments, no shell in between: every value reaches
// it as the argument it is. Its error output is discarded, and so is its
// standard output when `quiet`.
Outcome nmcli(std::vector<std::string> args, bool quiet) {
    args.insert(args.begin(), "nmcli");
    sysutil::SpawnOptions o;
    o.discardStdout = quiet;
    o.discardStderr = true;
    std::fflush(nullptr);
    sysutil::SpawnResult r = sysutil::run(args, o);
    if (!r.started) return {kCallNoShell, -1};
    if (r.signaled()) return {kCallSignaled, 0};
    return {kCallOk, r.exitCode()};
}

// Logs "<head> succeed<tail>." or "<head> failed<tail>(result/status)."
bool report(const Outcome& o, const std::string& head, const char* tail = "") {
    if (o.ok())
        writeLog(gLogFp, "%s succeed%s.", head.c_str(), tail);
    else
        writeLog(gLogFp, "%s failed%s(%d/%d).", head.c_str(), tail, o.result, o.status);
    return o.ok();
}

// "nmcli connection modify <connection> <property> <value>", logged as
// "Modify <what> ...".
void modify(const std::string& con, const char* property, const std::string& value, const std::string& what,
            const char* tail = "") {
    report(nmcli({"connection", "modify", con, property, value}, false), "Modify " + what, tail);
}

// Every device with its connection, values as NetworkManager holds them
// (unescaped, so a ":" or "\" of a connection name stays itself); nothing
// when nmcli cannot be started (logged).
std::optional<std::string> deviceListing() {
    sysutil::SpawnOptions o;
    o.captureStdout = true;
    o.discardStderr = true;
    std::fflush(nullptr);
    sysutil::SpawnResult r =
        sysutil::run({"nmcli", "--escape", "no", "-f", "DEVICE,CONNECTION", "-t", "device"}, o);
    if (!r.started) {
        writeLog(gLogFp, "Failed to get nmconnectionName(ErrCode=%d).", r.errorNo ? r.errorNo : ENOENT);
        return std::nullopt;
    }
    return std::move(r.out);
}

// Standard output of an nmcli call, nothing when it does not end with 0.
std::optional<std::string> nmcliOutput(std::vector<std::string> args) {
    args.insert(args.begin(), "nmcli");
    sysutil::SpawnOptions o;
    o.captureStdout = true;
    o.discardStderr = true;
    std::fflush(nullptr);
    sysutil::SpawnResult r = sysutil::run(args, o);
    if (!r.ok()) return std::nullopt;
    return std::move(r.out);
}

// The connection name of an interface, from the listing fetched once per run
// and again only after the writer added a connection.
class ConnectionLookup {
public:
    int find(const char* ifname, char* connection, bool fresh) {
        if (fresh || !listing_) listing_ = deviceListing();
        return listing_ ? connectionOfDevice(*listing_, ifname, connection) : kNMNameNone;
    }

private:
    std::optional<std::string> listing_;
};

// Copies a connection name found for an interface into the caller's buffer;
// a name the buffer cannot hold is logged and reported as too long.
int storeConnectionName(const std::string& name, char* connection) {
    if (name.size() > kNMConnectionNameMax) {
        writeLog(gLogFp, "Connection Name is too long(%d).", static_cast<int>(name.size()));
        return kNMNameTooLong;
    }
    std::memcpy(connection, name.c_str(), name.size() + 1);
    return kNMNameFound;
}

}  // namespace

void nmApplyIpv6(const InterfaceSettings& e, const std::string& con, const char* tail) {
    const std::string first = std::string(" at first") + tail;
    modify(con, "ipv6.method", "dhcp", "ipv6.method dhcp", first.c_str());
    modify(con, "ipv6.gateway", "", "ipv6.gateway \"\"", tail);
    if (std::strcmp(e.dhcp_ipv6, "radvd") == 0) {
        modify(con, "ipv6.method", "auto", "ipv6.method auto", tail);
        modify(con, "ipv6.addresses", "", "ipv6.addresses \"\"", tail);
    } else if (std::strcmp(e.dhcp_ipv6, "static") == 0) {
        std::string list = std::string(e.ipaddr_ipv6) + "/" + e.prefix_ipv6;
        for (int k = 1; k < kAddrSlots; ++k)
            if (ipv6Addr(e, k)[0]) list += "," + std::string(ipv6Addr(e, k)) + "/" + ipv6Prefix(e, k);
        modify(con, "ipv6.addresses", list, "ipv6.addresses " + list, tail);
        if (e.gateway_ipv6[0])
            modify(con, "ipv6.gateway", e.gateway_ipv6, "ipv6.gateway " + std::string(e.gateway_ipv6), tail);
        modify(con, "ipv6.method", "manual", "ipv6.method manual", tail);
    } else {
        modify(con, "ipv6.method", "dhcp", "ipv6.method dhcp", tail);
        modify(con, "ipv6.addresses", "", "ipv6.addresses \"\"", tail);
        if (e.gateway_ipv6[0]) writeLog(gLogFp, "Do not Modify ipv6.gateway when dhcp specified%s.", tail);
    }
}

void nmApplyIpv4(const InterfaceSettings& e, const std::string& con, const char* tail) {
    modify(con, "ipv4.gateway", "", "ipv4.gateway \"\"", tail);
    if (std::strcmp(e.bootproto, "dhcp") == 0) {
        modify(con, "ipv4.method", "auto", "ipv4.method auto", tail);
        modify(con, "ipv4.addresses", "", "ipv4.addresses \"\"", tail);
        modify(con, "ipv4.dhcp-hostname", e.hostname,
               "ipv4.dhcp-hostname \"" + std::string(e.hostname) + "\"", tail);
        return;
    }
    for (int k = 0; k < kAddrSlots; ++k) {
        const char* addr = ipv4Addr(e, k);
        if (k >= 1 && !addr[0]) break;
        const char* property = k == 0 ? "ipv4.addresses" : "+ipv4.addresses";
        std::string value = addr;
        if (ipv4Mask(e, k)[0]) value += "/" + std::to_string(calcPrefixIPv4(ipv4Mask(e, k)));
        modify(con, property, value, "ipv4.addresses " + value, tail);
        const char* gw = ipv4Gateway(e, k);
        if (gw[0]) modify(con, "ipv4.gateway", gw, "ipv4.gateway " + std::string(gw), tail);
    }
    modify(con, "ipv4.method", "manual", "ipv4.method manual", tail);
}

int savedConnectionOf(const char* ifname, const char* type, char* connection) {
    // "NAME:UUID:TYPE" lines; neither a UUID nor a type holds a ":", so the
    // name is what stands before the last two.
    std::optional<std::string> list =
        nmcliOutput({"-t", "--escape", "no", "-f", "NAME,UUID,TYPE", "connection", "show"});
    if (!list) return kNMNameNone;
    std::size_t pos = 0;
    while (pos < list->size()) {
        std::size_t nl = list->find('\n', pos);
        std::string line = list->substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? list->size() : nl + 1;
        std::size_t c2 = line.rfind(':');
        if (c2 == std::string::npos || c2 == 0) continue;
        std::size_t c1 = line.rfind(':', c2 - 1);
        if (c1 == std::string::npos || line.compare(c2 + 1, std::string::npos, type) != 0) continue;
        const std::string uuid = line.substr(c1 + 1, c2 - c1 - 1);
        std::optional<std::string> iface = nmcliOutput(
            {"-t", "--escape", "no", "-g", "connection.interface-name", "connection", "show", "uuid", uuid});
        if (!iface || *iface != std::string(ifname) + "\n") continue;
        const std::string name = line.substr(0, c1);
        if (name.empty()) continue;
        return storeConnectionName(name, connection);
    }
    return kNMNameNone;
}

void nmActivate(const InterfaceSettings& e, const std::string& con, const char* tail) {
    if (report(nmcli({"connection", "up", con}, true), "Active " + con, tail)) return;
    // The connection holds the settings, but the interface does not run
    // with them until NetworkManager brings the connection up.
    const int entry = e.repEntry - 1;
    writeLog(gLogFp, "Error: the settings of rep entry %d are stored in connection %s, but it could not be brought up; "
                     "they are not in effect.", entry, con.c_str());
    if (entry < 0) return;
    const std::string step = "nmcli connection up " + con;
    failEntryNetwork(e, step);
    gRunResult.failFamily("NIC order", entry, step);
}

namespace {

// The connection of `ifname`, created when it has none; false when the
// interface is to be skipped.
bool connectionFor(ConnectionLookup& lookup, const char* ifname, std::string& con) {
    char name[kNMConnectionNameSize] {};
    int found = lookup.find(ifname, name, false);
    if (found == kNMNameTooLong) {
        writeLog(gLogFp, "Failed to get nmconnection name.");
        return false;
    }
    if (found == kNMNameNone) {
        writeLog(gLogFp, "Failed to get nmconnection name of %s.", ifname);
        const std::string quoted = "\"" + std::string(ifname) + "\"";
        report(nmcli({"connection", "delete", ifname}, true), "Delete nmconnection " + quoted);
        if (!report(nmcli({"connection", "add", "con-name", ifname, "ifname", ifname, "type", "ethernet"}, true),
                    "Add nmconnection " + quoted))
            return false;
        std::memset(name, 0, sizeof name);
        if (lookup.find(ifname, name, true) != kNMNameFound) {
            writeLog(gLogFp, "Failed to get nmconnection name second.");
            return false;
        }
    }
    con = name;
    return true;
}

}  // namespace

int connectionOfDevice(const std::string& listing, const char* ifname, char* connection) {
    std::size_t pos = 0;
    while (pos < listing.size()) {
        // One line, or its first kNMDeviceLineMax characters.
        std::size_t nl = listing.find('\n', pos);
        std::size_t end = nl == std::string::npos ? listing.size() : nl + 1;
        std::size_t len = std::min(end - pos, kNMDeviceLineMax);
        const std::string line = listing.substr(pos, len);
        pos += len;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || line.compare(0, colon, ifname) != 0 || std::strlen(ifname) != colon)
            continue;
        std::string rest = line.substr(colon + 1);
        if (rest.empty() || rest.back() != '\n') {
            writeLog(gLogFp, "Cannot find \\n");
            return kNMNameNone;
        }
        rest.pop_back();
        if (rest.empty()) {
            writeLog(gLogFp, "Cannot find connection Name.");
            return kNMNameNone;
        }
        return storeConnectionName(rest, connection);
    }
    return kNMNameNone;
}

int getNMConnectionName(const char* ifname, char* connection) {
    std::optional<std::string> listing = deviceListing();
    return listing ? connectionOfDevice(*listing, ifname, connection) : kNMNameNone;
}

int calcPrefixIPv4(const char* mask) {
    int n[4] = {0, 0, 0, 0};
    const std::string text = std::string(mask ? mask : "").substr(0, kNetmaskTextMax);
    // Up to four decimal numbers separated by "."; reading stops at the first
    // part that is no number. A number counts by its low eight bits.
    std::size_t pos = 0;
    for (int i = 0; i < 4 && pos < text.size(); ++i) {
        std::size_t b = pos;
        bool neg = false;
        if (text[b] == '-' || text[b] == '+') neg = text[b++] == '-';
        std::size_t e = b;
        unsigned v = 0;
        while (e < text.size() && text[e] >= '0' && text[e] <= '9') v = (v * 10 + (text[e++] - '0')) & 0xFF;
        if (e == b) break;
        n[i] = static_cast<int>((neg ? 0x100 - v : v) & 0xFF);
        if (e >= text.size() || text[e] != '.') break;
        pos = e + 1;
    }
    int prefix = 24;
    for (int i = 3; i >= 0; --i) {
        if (n[i] == 0) {
            prefix -= 8;
            continue;
        }
        int low = 0;
        while (!(n[i] & (1 << low))) ++low;
        return prefix + 8 - low;
    }
    return 0;
}

void RHEL9_applyNetwork() {
    ConnectionLookup lookup;
    forEachPlainNicByName(
        [](int ret, int err) {
            abortApp("Aquire non-bond and non-slave NICs' information failed.(ReturnCode=%d)(ErrCode=%d)", ret,
                     err);
        },
        [&lookup](const NicInfo& nic, const InterfaceSettings& entry) {
            std::string con;
            if (!connectionFor(lookup, nic.name, con)) return;
            if (entry.dhcp_ipv6[0]) nmApplyIpv6(entry, con, "");
            if (entry.bootproto[0]) nmApplyIpv4(entry, con, "");
            nmActivate(entry, con, "");
        });
    writeLog(gLogFp, "Apply Network for rhel9 done.");
}
