// The machine's real interfaces with their hardware addresses.
#pragma once

#include "applier/hwaddr.h"
#include "common/nicinfo.h"

struct RealNic {
    char name[kNicNameSize];
    bool hasMac;
    unsigned char mac[kHwAddrLen];
};

// Fills `out` with the real interfaces (bond masters left out) in inventory
// order and returns how many there are; each gets its hardware address when
// the kernel has one for it. Aborts the run when the inventory fails or no
// query socket can be had.
int listRealNics(RealNic (&out)[kNicRecords]);
