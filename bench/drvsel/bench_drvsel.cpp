// The matching pass (ChkDrvLst) over a version 3.0 list with byte checks
// against a fabricated PCI tree. Arguments: list lines, devices.
//
// Every device has vendor 8086 and one of 64 device IDs, so every line finds
// candidates and runs its byte checks; most lines fail on the last check and
// scan the whole inventory, the worst case for the pass.
#include "chkdrvlst.h"
#include "pcidevice.h"
#include "settings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace drvsel;

struct Scratch {
    std::string dir;
    Scratch() {
        char tmpl[] = "/tmp/bench-drvsel-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void writeTree(const std::string& root, int devices) {
    std::filesystem::create_directories(root);
    std::ofstream list(root + "/devices");
    for (int i = 0; i < devices; ++i) {
        unsigned word = static_cast<unsigned>(i);
        unsigned dev = 0x1000 + static_cast<unsigned>(i % 64);
        char line[96];
        std::snprintf(line, sizeof line, "%04x\t8086%04x\t0\n", word, dev);
        list << line;
        unsigned char cfg[64] = {0x86, 0x80, static_cast<unsigned char>(dev & 0xFF), static_cast<unsigned char>(dev >> 8)};
        cfg[0x08] = static_cast<unsigned char>(i & 0xFF);
        cfg[0x0A] = 0x00;
        cfg[0x0B] = 0x02;
        cfg[0x2C] = 0x86;
        cfg[0x2D] = 0x80;
        cfg[0x2E] = static_cast<unsigned char>(i & 0xFF);
        char sub[64];
        std::snprintf(sub, sizeof sub, "%s/%02x", root.c_str(), word >> 8);
        std::filesystem::create_directories(sub);
        char path[96];
        std::snprintf(path, sizeof path, "%s/%02x.%x", sub, (word >> 3) & 0x1F, word & 7);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(cfg), sizeof cfg);
    }
}

void writeList(const std::string& path, int lines) {
    std::ofstream out(path);
    out << "# Format Version : 3.0\n#\n#\n#\n#\n";
    for (int i = 0; i < lines; ++i) {
        // One line in 16 matches a device (its sub-device byte is equal); the
        // others pass two byte checks and fail the last one ("<00") on every
        // device with their IDs.
        char check[16];
        if (i % 16 == 0)
            std::snprintf(check, sizeof check, "2e=%02x", i % 256);
        else
            std::snprintf(check, sizeof check, "2e<00");
        char line[256];
        std::snprintf(line, sizeof line, "l%d:1:8086:%04x:*:*:0200:*:2c=86,2d=80,%s::linux/net:drv%d.ko,common%d.ko::\n",
                      i, 0x1000 + i % 64, check, i, i % 50);
        out << line;
    }
}

void BM_MatchingPass(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const int devices = static_cast<int>(state.range(1));
    Scratch s;
    writeTree(s.dir + "/pci", devices);
    writeList(s.dir + "/list.txt", lines);
    CPCIDevice pci(s.dir + "/pci");
    if (pci.Get() != 0) state.SkipWithError("inventory");
    ClearSettings();
    gucDrvLstName = s.dir + "/list.txt";
    gucSvrIPAddr = "10.0.0.5";
    gucNICDevice = "eth0";
    geNetworkEnv = 1;
    for (auto _ : state) {
        int ret = ChkDrvLst(pci, s.dir + "/AddDrv.sh");
        if (ret != 0) state.SkipWithError("pass failed");
    }
    state.counters["line_x_device"] =
        benchmark::Counter(static_cast<double>(lines) * devices, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_MatchingPass)
    ->Args({2500, 512})
    ->Args({5000, 512})
    ->Args({10000, 512})
    ->Args({10000, 128})
    ->Args({10000, 256})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
