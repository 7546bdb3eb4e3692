// NIC ordering: which rep-file entry configures which real interface.
#pragma once

#include "applier/realnics.h"

#include <cstddef>

constexpr std::size_t kMacTextLen = 12;   // "%02X" six times

// Interfaces eth0 to eth9 (older Red Hat and SUSE).
void chgNicOrder();
// Interfaces of the inventory by their real names (newer distributions).
void IPAddrShow_chgNicOrder();

// Entries of gIf that the ordering gave a NIC (the first ones).
extern int gOrderedNics;

// The ordering itself, on interfaces already listed (what the two above do
// after asking the kernel): false when not one interface has an address.
bool orderByEth(const RealNic (&eth)[kEthSlots], int found);
bool orderByNics(const RealNic (&nics)[kNicRecords], int count);
