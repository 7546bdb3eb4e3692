/*
 * Sets gbaseDir and define_version together by probing for the newer directory; until then the
 * base path is empty.
 */
#include "common/basedir.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

char gbaseDir[kBaseDirSize];
unsigned char define_version;

void determineFilepath() {
    std::memset(gbaseDir, 0, sizeof gbaseDir);
    struct stat st {};
    // lstat accepts even a dangling link.
    if (::lstat(kBaseDirNew, &st) == 0) {
        std::snprintf(gbaseDir, sizeof gbaseDir, "%s", kBaseDirNew);
        define_version = 1;
    } else {
        std::snprintf(gbaseDir, sizeof gbaseDir, "%s", kBaseDirOld);
        define_version = 0;
    }
}
