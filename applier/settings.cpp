#include "applier/settings.h"

#include <cstring>

InterfaceSettings gIf[kIfEntries];
char gDns1[kDnsSize];
char gDns2[kDnsSize];
char gDns3[kDnsSize];
int gDNSFlag = 0;
int gDNSV6Flag = 0;
char gPasswd[kPasswdSize];
char gCompname[kCompnameSize];
unsigned char configure_ipv6 = 0;
char gMacAddress[kIfEntries][kRepNameSize];
int gCommandFlag = 0;

void clearSettings() {
    std::memset(gIf, 0, sizeof gIf);
    std::memset(gDns1, 0, sizeof gDns1);
    std::memset(gDns2, 0, sizeof gDns2);
    std::memset(gDns3, 0, sizeof gDns3);
    std::memset(gPasswd, 0, sizeof gPasswd);
    std::memset(gCompname, 0, sizeof gCompname);
    std::memset(gMacAddress, 0, sizeof gMacAddress);
    gDNSFlag = 0;
    gDNSV6Flag = 0;
    configure_ipv6 = 0;
    gCommandFlag = 0;
}

bool hasSettings(const InterfaceSettings& e) { return e.bootproto[0] || e.dhcp_ipv6[0]; }

char* valueField(InterfaceSettings* entries, std::string_view key, int entry, int slot) {
    if (key == "dns1") return gDns1;
    if (key == "dns2") return gDns2;
    if (key == "dns3") return gDns3;
    if (key == "compname") return gCompname;
    if (entry < 0 || entry >= kRepEntries || slot < 0 || slot >= kMltSlots) return nullptr;
    InterfaceSettings& e = entries[entry];
    if (key == "hostname") return e.hostname;
    if (key == "ipaddr") return e.ipaddr;
    if (key == "mask") return e.mask;
    if (key == "gateway") return e.gateway;
    if (key == "ipaddr_mlt") return e.ipaddr_mlt[slot];
    if (key == "mask_mlt") return e.mask_mlt[slot];
    if (key == "gateway_mlt") return e.gateway_mlt[slot];
    if (key == "ipaddr_ipv6") return e.ipaddr_ipv6;
    if (key == "gateway_ipv6") return e.gateway_ipv6;
    if (key == "ipaddr_mlt_ipv6") return e.ipaddr_mlt_ipv6[slot];
    if (key == "dns_ipv6") return e.dns_ipv6;
    return nullptr;
}

const char* ipv4Addr(const InterfaceSettings& e, int k) { return k == 0 ? e.ipaddr : e.ipaddr_mlt[k - 1]; }
const char* ipv4Mask(const InterfaceSettings& e, int k) { return k == 0 ? e.mask : e.mask_mlt[k - 1]; }
const char* ipv4Gateway(const InterfaceSettings& e, int k) {
    return k == 0 ? e.gateway : e.gateway_mlt[k - 1];
}
const char* ipv6Addr(const InterfaceSettings& e, int k) {
    return k == 0 ? e.ipaddr_ipv6 : e.ipaddr_mlt_ipv6[k - 1];
}
const char* ipv6Prefix(const InterfaceSettings& e, int k) {
    return k == 0 ? e.prefix_ipv6 : e.prefix_mlt_ipv6[k - 1];
}
