// Command line of diskprobe: SERVER DEV [TIMER] [-p PORT] [-u FLAG].
#pragma once

#include <string>
#include <vector>

namespace bootenv {

// Longest server address taken; a longer one is refused.
constexpr std::size_t kMaxServerLen = 19;
// Longest NIC name (the kernel's limit); a longer one is cut.
constexpr std::size_t kMaxNicLen = 15;
constexpr long kMinPort = 1;
constexpr long kMaxPort = 65535;

extern const char* const kUsage;
// The usage text with the version line that ends it.
std::string usageText();

struct ProbeArgs {
    std::string server;
    std::string nic;
    bool hasTimer = false;
    long timer = 0;        // read, but it has no effect
    bool hasPort = false;
    int port = 0;
    bool upload = true;
};

struct ArgsResult {
    bool ok = false;
    ProbeArgs args;
    std::string message;   // text for standard error when !ok (usage included)
};

// `args` are the arguments without the program name.
ArgsResult parseProbeArgs(const std::vector<std::string>& args);

}  // namespace bootenv
