// Test tool: prints what the NIC inventories report on the machine it runs on.
//   nicinfo_probe inv <filter> [capacity]  -> "rc=<r> err=<e>" and one line per record
//   nicinfo_probe team [capacity]          -> bond inventory with slave numbers
//   nicinfo_probe suse                     -> the SUSE ifcfg file list
#include "common/basedir.h"
#include "common/nicinfo.h"
#include "common/nicteam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Exit status 2 means a missing or unknown mode, or inv without a filter. A mode that ran exits
// with 0 even when the inventory refused the call, so a script has to read the printed rc.
int main(int argc, char** argv) {
    determineFilepath();
    if (argc < 2) return 2;
    NicInfo out[16];
    std::memset(out, 0, sizeof out);
    // A start value of its own shows in the output whether the call wrote err at all.
    int err = -7;
    if (std::strcmp(argv[1], "inv") == 0 && argc >= 3) {
        // Base 0 lets the filter be typed in hex, such as 0x0111, as well as in decimal.
        int filter = static_cast<int>(std::strtol(argv[2], nullptr, 0));
        int cap = argc > 3 ? std::atoi(argv[3]) : 10;
        int rc = IPAddrShow_GetNicInf(out, cap, &err, filter);
        std::printf("rc=%d err=%d\n", rc, err);
        for (int i = 0; i < 16 && out[i].name[0]; ++i) {
            std::printf("%s", out[i].name);
            for (int s = 0; s < kNicSlaveSlots; ++s)
                if (out[i].slaveName[s][0]) std::printf(" %d:%s", s, out[i].slaveName[s]);
            if (out[i].mac[0]) std::printf(" mac=%s", out[i].mac);
            std::printf("\n");
        }
        return 0;
    }
    if (std::strcmp(argv[1], "team") == 0) {
        int cap = argc > 2 ? std::atoi(argv[2]) : 10;
        for (NicInfo& r : out) {
            // Zero could be read as a slave number, so the slots start at -1 and an unset one
            // stays recognisable.
            for (int& s : r.slaveNo) s = -1;
            r.auxNo[0] = r.auxNo[1] = -1;
        }
        int rc = get_NicTeamInf(out, cap, &err);
        std::printf("rc=%d err=%d\n", rc, err);
        for (int i = 0; i < 16 && out[i].name[0]; ++i) {
            std::printf("%s", out[i].name);
            for (int s : out[i].slaveNo) std::printf(" %d", s);
            std::printf("\n");
        }
        return 0;
    }
    if (std::strcmp(argv[1], "suse") == 0) {
        char files[kBondMaxNo][kSuseFileSize];
        std::memset(files, 0, sizeof files);
        // Slot 1 holds a marker before the call; if "1 untouched" is printed, the call left that
        // slot alone.
        std::snprintf(files[1], kSuseFileSize, "%s", "untouched");
        int rc = GetSUSENICFileList(files);
        std::printf("rc=%d\n", rc);
        for (int i = 0; i < kBondMaxNo; ++i)
            if (files[i][0]) std::printf("%d %s\n", i, files[i]);
        return 0;
    }
    return 2;
}
