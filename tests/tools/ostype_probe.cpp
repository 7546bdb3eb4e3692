// Test tool: prints what OS identification says about the machine it runs on.
// Usage: ostype_probe          -> "<code>"
//        ostype_probe detail   -> "<code> ubuntu=<chkubuntu> release=<getrelease> suse=<GetSuSEVersion>"
#include "common/basedir.h"
#include "common/ostype.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    determineFilepath();
    int code = GetOsType();
    if (argc > 1 && std::strcmp(argv[1], "detail") == 0)
        std::printf("%d ubuntu=%d release=%d suse=%d base=%s\n", code, chkubuntu(), getrelease(),
                    GetSuSEVersion(), gbaseDir);
    else
        std::printf("%d\n", code);
    return 0;
}
