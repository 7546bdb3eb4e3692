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

// The hardware addresses of eth0 to eth9, slot k for ethk (hasMac false where
// the interface does not exist or has none). Returns how many were found, or
// -1 when no query socket can be had.
constexpr int kEthSlots = 10;
int queryEthAddresses(RealNic (&out)[kEthSlots]);
