// NIC ordering: which rep-file entry configures which real interface.
#pragma once

#include <cstddef>

constexpr std::size_t kMacTextLen = 12;   // "%02X" six times

// Interfaces eth0 to eth9 (older Red Hat and SUSE).
void chgNicOrder();
// Interfaces of the inventory by their real names (newer distributions).
void IPAddrShow_chgNicOrder();
