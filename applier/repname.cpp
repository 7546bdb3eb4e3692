#include "applier/repname.h"

#include "applier/config.h"
#include "applier/frame.h"
#include "applier/hwaddr.h"
#include "applier/realnics.h"
#include "applier/settings.h"
#include "common/nicinfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

void candidate(char* out, const unsigned char (&m)[kHwAddrLen]) {
    std::snprintf(out, kRepNameSize, "%02x%02x%02x%02x%02x%02x.rep", m[0], m[1], m[2], m[3], m[4], m[5]);
}

}  // namespace

void getRepFilename() {
    RealNic eth[kEthSlots];
    int found = queryEthAddresses(eth);
    if (found < 0) abortApp("%s", errText(13));
    for (int n = 0; n < kEthSlots && n < kIfEntries; ++n)
        if (eth[n].hasMac) candidate(gMacAddress[n], eth[n].mac);
    if (!found) abortApp("%s", errText(14));
}

void RHEL7_getRepFilename() {
    RealNic nics[kNicRecords];
    int count = listRealNics(nics);
    int found = 0;
    for (int q = 0; q < count; ++q) {
        if (nics[q].hasMac) {
            candidate(gMacAddress[q], nics[q].mac);
            ++found;
        }
    }
    if (!found) abortApp("Request mac address for rhel7 failed.");
}

void chkmacfile(const char* dir, char* found) {
    DIR* d = ::opendir(dir);
    if (!d) abortApp("%s (the folder %s cannot be read)", errText(27), dir);
    bool matched = false;
    while (struct dirent* e = ::readdir(d)) {
        std::string lower = e->d_name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& cand : gMacAddress) {
            if (cand[0] && lower == cand) {
                // The name equals a candidate but for case, so it fits; the
                // length check tells g++ -Os that no truncation goes unseen.
                int n = std::snprintf(found, kFoundNameSize, "%s", e->d_name);
                if (n > 0 && static_cast<std::size_t>(n) < kFoundNameSize) matched = true;
                break;
            }
        }
    }
    ::closedir(d);
    if (!matched) {
        std::string names;
        for (const auto& cand : gMacAddress)
            if (cand[0]) names += std::string(names.empty() ? "" : ", ") + cand;
        abortApp("%s (looked for %s in %s)", errText(27), names.empty() ? "no name" : names.c_str(), dir);
    }
}
