// MorwickCheck: tells, line by line, what Morwick will do with a rep file,
// and which writers of a distribution take which entries. Needs no root and
// changes nothing.
#include "checker/check.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    int status = runCheck(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return std::fflush(stdout) == 0 ? status : kCheckUnreadable;
}
