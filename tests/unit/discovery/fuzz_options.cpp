// Fuzz entry for the reply option parser. Built with libFuzzer
// (fuzz_options.sh) or, in the normal build, as a standalone driver that feeds
// random and mutated option areas; either way under the sanitizers any read
// outside the area or an endless parse shows up.
#include "dhcp_msg.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the 308 bytes the receiver hands over, copied into a buffer of
    // that size so that the sanitizer sees any read beyond it.
    std::vector<std::uint8_t> area(lanthorn::kOptionAreaLen, 0);
    std::memcpy(area.data(), data, std::min(size, area.size()));
    lanthorn::OptionTable t;
    t.ResolveOptionData(area.data(), area.size());
    std::uint8_t buf[255];
    for (int code = 0; code < 256; ++code) {
        int n = t.GetOption(code, buf, code % 2 ? sizeof buf : lanthorn::kPortListLen);
        if (n > static_cast<int>(sizeof buf)) std::abort();
    }
    // Also a short area: the parser must respect any size it is given.
    t.ResolveOptionData(area.data(), size % lanthorn::kOptionAreaLen);
    return 0;
}

#ifdef QPX_FUZZ_STANDALONE
int main(int argc, char** argv) {
    long iterations = argc > 1 ? std::atol(argv[1]) : 100000;
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> a(lanthorn::kOptionAreaLen);
    for (long i = 0; i < iterations; ++i) {
        switch (i % 3) {
        case 0:  // uniform noise
            for (auto& b : a) b = static_cast<std::uint8_t>(rng());
            break;
        case 1:  // plausible options with extreme lengths
            std::fill(a.begin(), a.end(), 0);
            for (std::size_t p = rng() % 8; p + 1 < a.size(); p += 2 + (rng() % 40)) {
                a[p] = static_cast<std::uint8_t>(1 + rng() % 254);
                std::uint8_t lens[] = {0, 1, 4, 253, 254, 255, static_cast<std::uint8_t>(rng())};
                a[p + 1] = lens[rng() % 7];
            }
            break;
        default:  // mutate the previous input
            for (int k = 0; k < 4; ++k) a[rng() % a.size()] = static_cast<std::uint8_t>(rng());
            break;
        }
        LLVMFuzzerTestOneInput(a.data(), a.size());
    }
    std::printf("%ld option areas parsed\n", iterations);
    return 0;
}
#endif
