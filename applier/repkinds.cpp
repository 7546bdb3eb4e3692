#include "applier/repkinds.h"

#include "applier/frame.h"
#include "applier/repkeys.h"
#include "applier/runresult.h"
#include "applier/settings.h"
#include "common/writelog.h"
#include "sysutil/shquote.h"
#include "sysutil/valuekind.h"

#include <string>

bool valueOfKind(const char* value, ValueKind kind, const KindRules& rules, std::string& reason) {
    const std::string_view v(value);
    switch (kind) {
    case ValueKind::Ipv4:
        reason = "not a dotted IPv4 address";
        return sysutil::isDottedIpv4(v);
    case ValueKind::Gateway:
        if (rules.routeLines && v.find(' ') != std::string_view::npos) {
            // The route writer checks the words itself; the line must only
            // stay one line of plain words.
            reason = "not a route line of plain words";
            return !sysutil::hasShellMeta(v);
        }
        reason = rules.routeLines ? "not a dotted IPv4 address or a route line" : "not a dotted IPv4 address";
        return sysutil::isDottedIpv4(v);
    case ValueKind::Netmask:
        if (rules.contiguousMask) {
            reason = "not a contiguous dotted IPv4 netmask";
            return sysutil::isContiguousNetmask(v);
        }
        reason = "not a dotted IPv4 netmask";
        return sysutil::isDottedIpv4(v);
    case ValueKind::Ipv6:
        reason = "not an IPv6 address";
        return sysutil::isIpv6Address(v);
    case ValueKind::DnsServer:
        reason = "not an IPv4 or IPv6 address";
        return sysutil::isDottedIpv4(v) || sysutil::isIpv6Address(v);
    case ValueKind::HostName:
        reason = "not a host name of RFC 1123 labels";
        return sysutil::isHostName(v);
    }
    return false;
}

namespace {

// The value of the key at this entry and slot, refused (logged, noted and
// cleared) when it is not of its kind.
void check(const KindRules& rules, const char* key, int entry, int slot) {
    const RepKey* k = findRepKey(key);
    char* value = valueField(gIf, key, entry, slot);
    if (!k || !k->checked || !value || !value[0]) return;   // not given
    std::string reason;
    if (valueOfKind(value, k->valueKind, rules, reason)) return;
    refuseSetting(key, entry, k->list ? slot + 1 : 0, reason);
    value[0] = '\0';
}

}  // namespace

// In the order of the log: entry by entry, its IPv4 values (the extra
// addresses position by position), its IPv6 values; then the machine's.
void refuseUnfitValues(const KindRules& rules) {
    auto at = [&rules](const char* key, int entry, int slot) { check(rules, key, entry, slot); };
    for (int i = 0; i < kRepEntries; ++i) {
        for (const char* key : {"hostname", "ipaddr", "mask", "gateway"}) at(key, i, 0);
        for (int s = 0; s < kMltSlots; ++s)
            for (const char* key : {"ipaddr_mlt", "mask_mlt", "gateway_mlt"}) at(key, i, s);
        for (const char* key : {"ipaddr_ipv6", "gateway_ipv6"}) at(key, i, 0);
        for (int s = 0; s < kMltSlots; ++s) at("ipaddr_mlt_ipv6", i, s);
        at("dns_ipv6", i, 0);
    }
    for (const char* key : {"dns1", "dns2", "dns3", "compname"}) at(key, -1, 0);
}
