// MorwickClean's reading of old connection files: a NIC's NetworkManager
// keyfile and ifcfg file, a bond's keyfile and ifcfg file, each read and
// rewritten in place the way the resetters do it (a copy of the input in a
// private directory), and its own keys of morwick.cfg.
#include "cleaner/cleancfg.h"
#include "cleaner/keyvalue.h"
#include "cleaner/nmreset.h"
#include "fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string conn = qpxfuzz::workPath("conn");
    qpxfuzz::putFile(conn, data, size);
    std::vector<std::string> lines;
    for (std::size_t limit : {kProfileLineLimit, kIfcfgLineMax}) {
        if (!readLines(conn, limit, lines)) __builtin_trap();
        for (const auto& l : lines)
            if (l.size() > limit) __builtin_trap();
    }

    writeConnectionFile(conn.c_str(), kConnKeyfile, "eth0");
    qpxfuzz::putFile(conn, data, size);
    writeConnectionFile(conn.c_str(), kConnIfcfg, "eth0");
    qpxfuzz::putFile(conn, data, size);
    writeNMConnectionFile_vadapt(conn.c_str(), "bond0");
    qpxfuzz::putFile(conn, data, size);
    writeIfcfgFile_vadapt(conn.c_str(), "bond0");

    qpxfuzz::InputStream in(data, size);
    (void)readCleanProperties(in.get(), "/usr/zorvani/qpx");
    for (const char* s : {gLogDir, gEtcDir, gBinDir, gAgentDir, gSUSEIfDir, gUbuntuNetCfg})
        if (::strnlen(s, kCfgValueSize) >= kCfgValueSize) __builtin_trap();
    if (::strnlen(gExeFile, kExeNameSize) >= kExeNameSize) __builtin_trap();
    qpxfuzz::clearWorkDir();
    return 0;
}
