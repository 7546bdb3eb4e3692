// The settings of the rep file: one InterfaceSettings entry per NIC plus a few
// machine-wide values, filled while parsing and read by the writers.
#pragma once

#include <string_view>

#include <cstddef>

constexpr int kIfEntries = 10;        // entries of gIf
constexpr int kRepEntries = 7;        // the rep file fills entries 0 .. 6
constexpr int kMltSlots = 3;          // extra addresses per NIC
constexpr int kAddrSlots = 4;         // primary plus extra addresses

constexpr std::size_t kBootprotoSize = 8;
constexpr std::size_t kAddrSize = 32;
constexpr std::size_t kGatewaySize = 512;
constexpr std::size_t kHostnameSize = 256;
constexpr std::size_t kMacNicSize = 32;
constexpr std::size_t kIpv6Size = 128;
constexpr std::size_t kPrefixSize = 4;
constexpr std::size_t kDevnameSize = 16;
constexpr std::size_t kDnsSize = 16;
constexpr std::size_t kPasswdSize = 512;
constexpr std::size_t kCompnameSize = 300;
constexpr std::size_t kRepNameSize = 32;

struct InterfaceSettings {
    char bootproto[kBootprotoSize];
    char network[kAddrSlots][kAddrSize];
    char broadcast[kAddrSlots][kAddrSize];
    char ipaddr[kAddrSize];
    char ipaddr_mlt[kMltSlots][kAddrSize];
    char gateway[kGatewaySize];
    char gateway_mlt[kMltSlots][kGatewaySize];
    char mask[kAddrSize];
    char mask_mlt[kMltSlots][kAddrSize];
    char hostname[kHostnameSize];
    char macaddr_nic[kMacNicSize];
    int teamslave;
    char dhcp_ipv6[kBootprotoSize];
    char gateway_ipv6[kIpv6Size];
    char ipaddr_ipv6[kIpv6Size];
    char ipaddr_mlt_ipv6[kMltSlots][kIpv6Size];
    char prefix_ipv6[kPrefixSize];
    char prefix_mlt_ipv6[kMltSlots][kPrefixSize];
    char dns_ipv6[kIpv6Size];
    char devname[kDevnameSize];
    int repEntry;   // 1 + the rep entry it was read as (0: none); kept through the NIC order
};

extern InterfaceSettings gIf[kIfEntries];
extern char gDns1[kDnsSize];
extern char gDns2[kDnsSize];
extern char gDns3[kDnsSize];
extern int gDNSFlag;
extern int gDNSV6Flag;
extern char gPasswd[kPasswdSize];
extern char gCompname[kCompnameSize];
extern unsigned char configure_ipv6;
extern char gMacAddress[kIfEntries][kRepNameSize];
// 1 once a user command was appended to sysrep.sh.
extern int gCommandFlag;

// Clears every rep-file setting (the start of a run).
void clearSettings();

// An entry has settings when it names an IPv4 or an IPv6 mode.
bool hasSettings(const InterfaceSettings& e);

// The text field a value of the key is stored in: the entry's field (the
// slot of a list key) in `entries`, or the machine's own for dns1 to dns3
// and compname; nullptr for a key, entry or slot without one.
char* valueField(InterfaceSettings* entries, std::string_view key, int entry, int slot);

// Address k (0 primary, 1..3 extra) of an entry's IPv4 / IPv6 lists.
const char* ipv4Addr(const InterfaceSettings& e, int k);
const char* ipv4Mask(const InterfaceSettings& e, int k);
const char* ipv4Gateway(const InterfaceSettings& e, int k);
const char* ipv6Addr(const InterfaceSettings& e, int k);
const char* ipv6Prefix(const InterfaceSettings& e, int k);
