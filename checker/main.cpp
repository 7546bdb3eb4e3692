// MorwickCheck: tells, line by line, what Morwick will do with a rep file,
// and which writers of a distribution take which entries. Needs no root and
// changes nothing.
#include "checker/check.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr std::size_t kStdinChunk = 512;
// More than any password a rep line holds: the rest is not read.
constexpr std::size_t kEncodeInputMax = 4096;
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    int status;
    if (args.size() == 1 && args[0] == "--encode-password") {
        // From standard input only: a password on the command line is seen
        // by every user of the machine.
        std::string input;
        char buf[kStdinChunk];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0 && input.size() <= kEncodeInputMax)
            input.append(buf, n);
        status = encodePassword(input, out, err);
        ::explicit_bzero(input.data(), input.size());
        ::explicit_bzero(buf, sizeof buf);
    } else {
        status = runCheck(args, out, err);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return std::fflush(stdout) == 0 ? status : kCheckUnreadable;
}
