// The line editors of the Ubuntu interfaces file, run over an input file in
// a private directory: every editor, each to its own destination.
#include "common/ubuntuif.h"
#include "fuzz_support.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::vector<NicInfo> nicList() {
    std::vector<NicInfo> v(kNicRecords, NicInfo{});
    const char* names[] = {"eth0", "eth1", "ens3", "enp0s25", "bond0"};
    int i = 0;
    for (const char* n : names) std::snprintf(v[i++].name, sizeof v[0].name, "%s", n);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<NicInfo> list = nicList();
    const std::string src = qpxfuzz::workPath("interfaces");
    const std::string dst = qpxfuzz::workPath("interfaces.new");
    qpxfuzz::putFile(src, data, size);

    // The destination exists with old content: an edit that stops keeps it.
    qpxfuzz::putFile(dst, "OLD\n");
    delNetwork_Ubuntu(src.c_str(), dst.c_str(), kNicRecords, list.data());
    DelOtherNetwork_Ubuntu(src.c_str(), dst.c_str());
    DelSpaceLine_Ubuntu(src.c_str(), dst.c_str());
    std::vector<NicInfo> autoNics(kNicRecords, NicInfo{});
    chkNetworkAuto_Ubuntu(src.c_str(), kNicRecords, list.data(), autoNics.data());
    for (const NicInfo& n : autoNics)
        if (::strnlen(n.name, kNicNameSize) >= kNicNameSize) __builtin_trap();
    AddDhcpNetwork_Ubuntu(src.c_str(), kNicRecords, list.data());
    for (const auto& l : {std::string("auto eth0 eth1"), std::string(reinterpret_cast<const char*>(data), size)})
        (void)ubuntuWords(l);
    qpxfuzz::clearWorkDir();
    return 0;
}
