#include "applier/nicorder.h"

#include "applier/frame.h"
#include "applier/hwaddr.h"
#include "applier/realnics.h"
#include "applier/settings.h"
#include "common/nicinfo.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

InterfaceSettings gNew[kIfEntries];

void macText(char* out, std::size_t size, const unsigned char (&m)[kHwAddrLen]) {
    std::snprintf(out, size, "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

bool anyMac() {
    for (const InterfaceSettings& e : gIf)
        if (e.macaddr_nic[0]) return true;
    return false;
}

// Copies an entry over a new one, keeping the new one's interface name.
void place(InterfaceSettings& dst, const InterfaceSettings& src, bool keepDevname) {
    char devname[kDevnameSize];
    // The assignment below copies the name too, so the real interface's name is saved first.
    std::memcpy(devname, dst.devname, sizeof devname);
    dst = src;
    if (keepDevname) std::memcpy(dst.devname, devname, sizeof devname);
}

}  // namespace

int gOrderedNics = 0;

bool orderByEth(const RealNic (&eth)[kEthSlots], int found) {
    std::memset(gNew, 0, sizeof gNew);
    const int n = found;
    gOrderedNics = n < 0 ? 0 : n;
    for (int k = 0; k < kEthSlots && k < kIfEntries; ++k)
        if (eth[k].hasMac) macText(gNew[k].macaddr_nic, sizeof gNew[k].macaddr_nic, eth[k].mac);
    if (n == 0) return false;

    if (!anyMac()) {
        std::memset(gNew, 0, sizeof gNew);
        for (int q = 0; q < n; ++q) gNew[q] = gIf[q];
    } else {
        for (int q = 0; q < n; ++q) {
            const InterfaceSettings& e = gIf[q];
            for (int r = 0; r < n; ++r) {
                if (hasSettings(gNew[r])) continue;
                if (e.macaddr_nic[0] && strcasecmp(gNew[r].macaddr_nic, e.macaddr_nic) != 0) continue;
                place(gNew[r], e, false);
                break;
            }
        }
    }
    std::memcpy(gIf, gNew, sizeof gIf);
    return true;
}

void chgNicOrder() {
    RealNic eth[kEthSlots];
    int n = queryEthAddresses(eth);
    if (n < 0) abortApp("Creation of a socket went wrong.");
    if (!orderByEth(eth, n)) abortApp("A Network Interface Card is not found.");
}

bool orderByNics(const RealNic (&nics)[kNicRecords], int count) {
    std::memset(gNew, 0, sizeof gNew);
    int n = 0;
    for (int q = 0; q < count; ++q) {
        if (nics[q].hasMac) {
            macText(gNew[q].macaddr_nic, sizeof gNew[q].macaddr_nic, nics[q].mac);
            std::snprintf(gNew[q].devname, sizeof gNew[q].devname, "%.15s", nics[q].name);
            ++n;
        }
    }
    if (n == 0) return false;

    if (!anyMac()) {
        gOrderedNics = count;
        for (int q = 0; q < count; ++q)
            std::snprintf(gIf[q].devname, sizeof gIf[q].devname, "%.15s", nics[q].name);
        return true;
    }
    gOrderedNics = n;
    char hostname[kHostnameSize];
    std::memcpy(hostname, gIf[0].hostname, sizeof hostname);
    for (int q = 0; q < n; ++q) {
        const InterfaceSettings& e = gIf[q];
        if (!e.macaddr_nic[0]) continue;
        for (int r = 0; r < n; ++r)
            if (!hasSettings(gNew[r]) && strcasecmp(gNew[r].macaddr_nic, e.macaddr_nic) == 0)
                place(gNew[r], e, true);
    }
    for (int q = 0; q < n; ++q) {
        const InterfaceSettings& e = gIf[q];
        if (e.macaddr_nic[0]) continue;
        for (int r = 0; r < n; ++r) {
            if (hasSettings(gNew[r])) continue;
            place(gNew[r], e, true);
            break;
        }
    }
    std::memcpy(gIf, gNew, sizeof gIf);
    std::memcpy(gIf[0].hostname, hostname, sizeof hostname);
    return true;
}

void IPAddrShow_chgNicOrder() {
    RealNic nics[kNicRecords];
    int count = listRealNics(nics);
    if (!orderByNics(nics, count)) abortApp("None Network Interface Card is found.");
}
