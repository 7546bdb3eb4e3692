#include "common/basedir.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

char gbaseDir[kBaseDirSize];
unsigned char define_version;

const char* chooseBaseDir(const char* newer, const char* older) {
    struct stat st {};
    return ::lstat(newer, &st) == 0 ? newer : older;
}

void determineFilepath() {
    std::memset(gbaseDir, 0, sizeof gbaseDir);
    const char* chosen = chooseBaseDir(kBaseDirNew, kBaseDirOld);
    std::snprintf(gbaseDir, sizeof gbaseDir, "%s", chosen);
    define_version = chosen == kBaseDirNew ? 1 : 0;
}
