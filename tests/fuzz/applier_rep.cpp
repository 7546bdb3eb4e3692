// Morwick's rep file: lines read the way the applier reads them (a line
// longer than the limit refused whole), each split and stored into the
// settings, then the password decoded and the values checked by kind (what
// is left is of its kind).
#include "applier/frame.h"
#include "applier/passwd.h"
#include "applier/repkinds.h"
#include "applier/repparse.h"
#include "applier/settings.h"
#include "fuzz_support.h"
#include "sysutil/linereader.h"
#include "sysutil/valuekind.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    clearSettings();
    qpxfuzz::InputStream in(data, size);
    sysutil::BoundedLineReader rd(in.get(), kRepLineMax);
    std::string line, extra;
    for (;;) {
        const auto got = rd.next(line);
        if (got == sysutil::BoundedLineReader::Result::End) break;
        if (line.size() > kRepLineMax) __builtin_trap();
        if (got == sysutil::BoundedLineReader::Result::TooLong) {
            (void)repLineKey(line);
            continue;
        }
        switch (parseRepLine(line, extra)) {
        case RepLine::Timezone:
            if (extra.size() > kTimezoneMax) __builtin_trap();
            break;
        case RepLine::Command:
            if (extra.size() > kRepLineMax) __builtin_trap();
            break;
        default:
            break;
        }
    }
    for (const InterfaceSettings& e : gIf) {
        if (::strnlen(e.hostname, kHostnameSize) >= kHostnameSize) __builtin_trap();
        if (::strnlen(e.gateway, kGatewaySize) >= kGatewaySize) __builtin_trap();
        if (::strnlen(e.devname, kDevnameSize) >= kDevnameSize) __builtin_trap();
        for (int k = 0; k < kAddrSlots; ++k) {
            (void)std::strlen(ipv4Addr(e, k));
            (void)std::strlen(ipv4Mask(e, k));
            (void)std::strlen(ipv4Gateway(e, k));
            (void)std::strlen(ipv6Addr(e, k));
            (void)std::strlen(ipv6Prefix(e, k));
        }
    }
    static std::FILE* const sink = std::fopen("/dev/null", "we");
    gLogFp = sink;
    refuseUnfitValues(KindRules {(size & 1) != 0, (size & 2) != 0});
    gLogFp = nullptr;
    auto kept = [](const char* v, bool (*of)(std::string_view)) { return !v[0] || of(v); };
    for (int i = 0; i < kRepEntries; ++i) {
        const InterfaceSettings& e = gIf[i];
        if (!kept(e.ipaddr, sysutil::isDottedIpv4) || !kept(e.mask, sysutil::isDottedIpv4) ||
            !kept(e.hostname, sysutil::isHostName) || !kept(e.ipaddr_ipv6, sysutil::isIpv6Address) ||
            !kept(e.dns_ipv6, sysutil::isIpv6Address))
            __builtin_trap();
        for (int k = 0; k < kMltSlots; ++k)
            if (!kept(e.ipaddr_mlt[k], sysutil::isDottedIpv4) || !kept(e.ipaddr_mlt_ipv6[k], sysutil::isIpv6Address))
                __builtin_trap();
    }
    if (!kept(gCompname, sysutil::isHostName)) __builtin_trap();
    if (::strnlen(gPasswd, kPasswdSize) >= kPasswdSize) __builtin_trap();
    char plain[kPlainSize] = {};
    if (decryptPasswd(plain) == 0 && ::strnlen(plain, kPlainSize) >= kPlainSize) __builtin_trap();
    return 0;
}
