#include "applier/repkeys.h"

#include "applier/repparse.h"
#include "applier/settings.h"

namespace {

constexpr ValueKind kNone = ValueKind::Ipv4;   // placeholder for an unchecked key

// In the order of the README's key reference.
const RepKey kKeys[] = {
    {"hostname", true, false, "host name", true, ValueKind::HostName, kHostnameSize - 1, RepLimit::AtMost, "host name", false},
    {"compname", false, false, "host name", true, ValueKind::HostName, kCompnameSize - 1, RepLimit::AtMost, "host name", false},
    {"macaddr_nic", true, false, "hardware address", false, kNone, kMacNicSize - 1, RepLimit::AtMost, "NIC order", false},
    {"dhcp", true, false, "mode number", false, kNone, 0, RepLimit::None, "IPv4", true},
    {"ipaddr", true, false, "IPv4 address", true, ValueKind::Ipv4, kAddrSize - 1, RepLimit::AtMost, "IPv4", false},
    {"mask", true, false, "IPv4 netmask", true, ValueKind::Netmask, kAddrSize - 1, RepLimit::AtMost, "IPv4", false},
    {"gateway", true, false, "IPv4 gateway", true, ValueKind::Gateway, kGatewaySize - 1, RepLimit::First, "IPv4", false},
    {"ipaddr_mlt", true, true, "IPv4 addresses", true, ValueKind::Ipv4, kAddrSize - 1, RepLimit::AtMost, "IPv4", false},
    {"mask_mlt", true, true, "IPv4 netmasks", true, ValueKind::Netmask, kAddrSize - 1, RepLimit::AtMost, "IPv4", false},
    {"gateway_mlt", true, true, "IPv4 gateways", true, ValueKind::Gateway, kGatewaySize - 1, RepLimit::AtMost, "IPv4", false},
    {"dhcp_ipv6", true, false, "mode number", false, kNone, 0, RepLimit::None, "IPv6", true},
    {"ipaddr_ipv6", true, false, "IPv6 address", true, ValueKind::Ipv6, kIpv6Size - 1, RepLimit::AtMost, "IPv6", false},
    {"prefix_ipv6", true, false, "prefix length", false, kNone, kPrefixSize - 1, RepLimit::First, "IPv6", false},
    {"gateway_ipv6", true, false, "IPv6 gateway", true, ValueKind::Ipv6, kIpv6Size - 1, RepLimit::First, "IPv6", false},
    {"ipaddr_mlt_ipv6", true, true, "IPv6 addresses", true, ValueKind::Ipv6, kIpv6Size - 1, RepLimit::AtMost, "IPv6", false},
    {"prefix_mlt_ipv6", true, true, "prefix lengths", false, kNone, kPrefixSize - 1, RepLimit::AtMost, "IPv6", false},
    {"dns1", false, false, "DNS server", true, ValueKind::DnsServer, kDnsSize - 1, RepLimit::AtMost, "DNS", false},
    {"dns2", false, false, "DNS server", true, ValueKind::DnsServer, kDnsSize - 1, RepLimit::AtMost, "DNS", false},
    {"dns3", false, false, "DNS server", true, ValueKind::DnsServer, kDnsSize - 1, RepLimit::AtMost, "DNS", false},
    {"dns_ipv6", true, false, "IPv6 DNS server", true, ValueKind::Ipv6, kIpv6Size - 1, RepLimit::First, "DNS", false},
    {"rootpw", false, false, "encoded password", false, kNone, kPasswdSize - 1, RepLimit::AtMost, "machine", true},
    {"timezone", false, false, "zone name", false, kNone, kTimezoneMax, RepLimit::First, "machine", true},
    {"cmd", true, false, "command line", false, kNone, kRepLineMax, RepLimit::AtMost, "commands", false},
};

}  // namespace

std::span<const RepKey> repKeys() { return kKeys; }

const RepKey* findRepKey(std::string_view name) {
    for (const RepKey& k : kKeys)
        if (name == k.name) return &k;
    return nullptr;
}
