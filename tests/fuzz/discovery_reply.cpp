// Lanthorn's handling of a discovery reply: the option area parser and the
// judgement of a whole reply, as a port-4011 answer and as a port-67 offer. Built with libFuzzer (tools/fuzz.sh) or, in the
// normal build, as a standalone driver that feeds random and mutated option
// areas; either way under the sanitizers any read outside the area or an
// endless parse shows up.
#include "dhcp_msg.h"
#include "engine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The input as a whole reply (548 bytes, zero-filled past the input) judged
// the way the port-4011 receiver judges it, with and without a provisional
// answer held; any port list taken fits the result array.
void judgeWholeReply(const std::uint8_t* data, std::size_t size) {
    lanthorn::DhcpMessage reply{};
    std::memcpy(reply.data(), data, std::min(size, reply.size()));
    lanthorn::OptionTable opts;
    for (int held : {0, lanthorn::kWaitProvisional}) {
        lanthorn::resetResults();
        int wait = held;
        int r = lanthorn::analyzeOption_4011(reply, &wait, opts);
        if (r != 0 && r != lanthorn::kWaitProvisional && r != -1) std::abort();
        if (r == -1 && lanthorn::g_GetInfoSuccessFlag != 0) std::abort();
        for (std::size_t i = 0; i < lanthorn::kPortListLen / 2; ++i) (void)lanthorn::portWord(lanthorn::g_Portlist, i);
    }
    // The same reply as an offer on port 67.
    lanthorn::resetResults();
    const lanthorn::Offer o = lanthorn::analyzeOption_67(reply, opts);
    if (o.portLen > static_cast<int>(o.ports.size())) std::abort();
    if (o.word.size() > 9) std::abort();
    if (o.action == lanthorn::OfferAction::Ignore && (o.server != 0 || o.portLen != 0)) std::abort();
    if (lanthorn::g_GetInfoSuccessFlag != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    judgeWholeReply(data, size);
    // Exactly the 308 bytes the receiver hands over, copied into a buffer of
    // that size so that the sanitizer sees any read beyond it.
    std::vector<std::uint8_t> area(lanthorn::kOptionAreaLen, 0);
    std::memcpy(area.data(), data + std::min(size, lanthorn::kOptionAreaOffset),
                std::min(size - std::min(size, lanthorn::kOptionAreaOffset), area.size()));
    lanthorn::OptionTable t;
    t.ResolveOptionData(area.data(), area.size());
    std::uint8_t buf[255];
    for (int code = 0; code < 256; ++code) {
        int n = t.GetOption(code, buf, code % 2 ? sizeof buf : lanthorn::kPortListLen);
        if (n > static_cast<int>(sizeof buf)) std::abort();
    }
    // Also a short area: the parser must respect any size it is given.
    t.ResolveOptionData(area.data(), size % (lanthorn::kOptionAreaLen + 1));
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
        // a reply whose fixed part is zero and whose option area is `a`
        std::vector<std::uint8_t> msg(lanthorn::kOptionAreaOffset, 0);
        msg.insert(msg.end(), a.begin(), a.end());
        LLVMFuzzerTestOneInput(msg.data(), msg.size());
    }
    std::printf("%ld option areas parsed\n", iterations);
    return 0;
}
#endif
