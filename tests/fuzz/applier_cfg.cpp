// Morwick's configuration file (morwick.cfg): key=value lines into the
// directory settings and message texts.
#include "applier/config.h"
#include "fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qpxfuzz::InputStream in(data, size);
    CfgError e = readProperties(in.get(), "/usr/zorvani/qpx");
    (void)cfgErrorText(e);
    // Every kept value ends inside its field.
    for (const char* s : {gLogDir, gEtcDir, gBinDir, gNetworkDir, gNetworkDir2, gIfDir, gSUSEIfDir, gUbuntuNetCfg})
        if (::strnlen(s, kCfgValueSize) >= kCfgValueSize) __builtin_trap();
    for (int n = -1; n <= kErrSlots; ++n) {
        if (::strnlen(infoText(n), kCfgValueSize) >= kCfgValueSize) __builtin_trap();
        if (::strnlen(errText(n), kCfgValueSize) >= kCfgValueSize) __builtin_trap();
    }
    return 0;
}
