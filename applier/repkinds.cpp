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

void check(char* value, const KindRules& rules, const char* key, int index, int item) {
    if (!value[0]) return;   // not given
    const RepKey* k = findRepKey(key);
    if (!k || !k->checked) return;
    const ValueKind kind = k->valueKind;
    std::string reason;
    if (valueOfKind(value, kind, rules, reason)) return;
    refuseSetting(key, index, item, reason);
    value[0] = '\0';
}

}  // namespace

void refuseUnfitValues(const KindRules& rules) {
    for (int i = 0; i < kRepEntries; ++i) {
        InterfaceSettings& e = gIf[i];
        check(e.hostname, rules, "hostname", i, 0);
        check(e.ipaddr, rules, "ipaddr", i, 0);
        check(e.mask, rules, "mask", i, 0);
        check(e.gateway, rules, "gateway", i, 0);
        for (int k = 0; k < kMltSlots; ++k) {
            check(e.ipaddr_mlt[k], rules, "ipaddr_mlt", i, k + 1);
            check(e.mask_mlt[k], rules, "mask_mlt", i, k + 1);
            check(e.gateway_mlt[k], rules, "gateway_mlt", i, k + 1);
        }
        check(e.ipaddr_ipv6, rules, "ipaddr_ipv6", i, 0);
        check(e.gateway_ipv6, rules, "gateway_ipv6", i, 0);
        for (int k = 0; k < kMltSlots; ++k)
            check(e.ipaddr_mlt_ipv6[k], rules, "ipaddr_mlt_ipv6", i, k + 1);
        check(e.dns_ipv6, rules, "dns_ipv6", i, 0);
    }
    check(gDns1, rules, "dns1", -1, 0);
    check(gDns2, rules, "dns2", -1, 0);
    check(gDns3, rules, "dns3", -1, 0);
    check(gCompname, rules, "compname", -1, 0);
}
