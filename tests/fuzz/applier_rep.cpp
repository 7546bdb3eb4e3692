// Morwick's rep file: lines read the way the applier reads them (a line
// longer than the limit refused whole), each split and stored into the
// settings, then the password decoded.
#include "applier/passwd.h"
#include "applier/repparse.h"
#include "applier/settings.h"
#include "fuzz_support.h"
#include "sysutil/linereader.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The settings are globals that outlive a call, so without this, values from the previous
    // input would leak into this run.
    clearSettings();
    qpxfuzz::InputStream in(data, size);
    sysutil::BoundedLineReader rd(in.get(), kRepLineMax);
    std::string line, extra;
    for (;;) {
        const auto got = rd.next(line);
        if (got == sysutil::BoundedLineReader::Result::End) break;
        // Checked before the result is told apart, so the limit must hold for the text left by a
        // refused line too.
        if (line.size() > kRepLineMax) __builtin_trap();
        // A refused line gives up only its key and never reaches parseRepLine(); reading goes on
        // with the next line.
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
    // strnlen() returns the full field size when it finds no terminator, so a field of N bytes
    // passes with at most N - 1 characters. The address getters are instead walked with strlen(),
    // for every slot of each entry.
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
    if (::strnlen(gPasswd, kPasswdSize) >= kPasswdSize) __builtin_trap();
    char plain[kPlainSize] = {};
    // The text is checked only when decoding returns 0; a refused password is an accepted outcome.
    if (decryptPasswd(plain) == 0 && ::strnlen(plain, kPlainSize) >= kPlainSize) __builtin_trap();
    return 0;
}
