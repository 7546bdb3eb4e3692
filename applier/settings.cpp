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
