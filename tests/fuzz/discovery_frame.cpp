// Lanthorn's reading and rewriting of the server settings file (server.inf
// for the agent, morwick.cfg for the applier): the retry time, the log
// settings, the comparison with the old values and the rewrite in both modes,
// on a copy of the input in a private directory.
#include "frame.h"
#include "fuzz_support.h"
#include "lanthorn_log.h"

#include <array>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string cfg = qpxfuzz::workPath("server.inf");
    const std::string tmp = qpxfuzz::workPath("server.inf.tmp");
    const std::string ip = "192.0.2.7";
    std::array<std::uint8_t, 34> ports{};
    for (std::size_t i = 0; i < ports.size(); ++i) ports[i] = static_cast<std::uint8_t>(0x30 + i);

    qpxfuzz::putFile(cfg, data, size);
    int retry = 0;
    lanthorn::GetTimeFromCFGFile(cfg, retry);
    if (retry <= 0 || retry > lanthorn::kMaxRetrySeconds) __builtin_trap();
    const unsigned short level = lanthorn::gLevelNo;
    const unsigned long logSize = lanthorn::gSizeNo;
    lanthorn::GetLogLevelSize(cfg);
    lanthorn::gLevelNo = level;
    lanthorn::gSizeNo = logSize;

    for (char mode : {'a', 'd'}) {
        qpxfuzz::putFile(cfg, data, size);
        int c = lanthorn::CompareSrvInfowithTheOld(cfg, ip, ports);
        if (c != 0 && c != 1) __builtin_trap();
        if (lanthorn::WriteSrvInfoToFile(mode, cfg, tmp, ip, ports) != 0) __builtin_trap();
        // The applier's file compares equal once it was rewritten.
        if (mode == 'd' && lanthorn::CompareSrvInfowithTheOld(cfg, ip, ports) != 1) __builtin_trap();
    }
    qpxfuzz::clearWorkDir();
    return 0;
}
