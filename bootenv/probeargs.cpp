#include "bootenv/probeargs.h"

#include "sysutil/version.h"

#include <cstdlib>

namespace bootenv {

const char* const kUsage =
    "usage : ./probe [SEVER_ADDRESS] [NETWORK_DEVNAME] [TIMER] [-p PORT] [-u UPLOADFLG]\n";

std::string usageText() { return kUsage + sysutil::versionLine("diskprobe"); }

namespace {

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

ArgsResult fail(std::string msg) {
    ArgsResult r;
    r.message = std::move(msg) + usageText();
    return r;
}

ArgsResult optionError(const std::string& opt) {
    return fail("diskprobe: argument option(" + opt + ") error! \n");
}

}  // namespace

ArgsResult parseProbeArgs(const std::vector<std::string>& args) {
    const std::size_t n = args.size();
    if (n < 2 || n > 7) return fail("");

    ProbeArgs a;
    a.server = args[0];
    a.nic = args[1].substr(0, kMaxNicLen);

    // Positions decide the meaning: an odd count beyond the two fixed
    // arguments means a timer argument comes first.
    std::size_t i = 2;
    if (n == 3 || n == 5 || n == 7) {
        a.hasTimer = true;
        a.timer = std::strtol(args[2].c_str(), nullptr, 10);
        i = 3;
    }
    const std::string* portText = nullptr;
    const std::string* flagText = nullptr;
    const std::size_t rest = n - i;
    if (rest == 2) {
        if (args[i] == "-u") flagText = &args[i + 1];
        else if (args[i] == "-p") portText = &args[i + 1];
        else return optionError(args[i]);
    } else if (rest == 4) {
        if (args[i] != "-p") return optionError(args[i]);
        if (args[i + 2] != "-u") return optionError(args[i + 2]);
        portText = &args[i + 1];
        flagText = &args[i + 3];
    }

    if (portText) {
        // Digits only: no sign, no blanks, no trailing text.
        long port = -1;
        if (allDigits(*portText)) port = std::strtol(portText->c_str(), nullptr, 10);
        if (port < kMinPort || port > kMaxPort)
            return fail("diskprobe: argument PortNo(" + *portText + ") error! \n");
        a.hasPort = true;
        a.port = static_cast<int>(port);
    }
    if (flagText && (*flagText == "n" || *flagText == "N")) a.upload = false;

    if (a.server.size() > kMaxServerLen)
        return fail("diskprobe: argument ServerAddress(" + a.server + ") error! \n");

    ArgsResult r;
    r.ok = true;
    r.args = std::move(a);
    return r;
}

}  // namespace bootenv
