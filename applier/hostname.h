// Host name writers, one per distribution family.
#pragma once

#include <cstddef>

constexpr std::size_t kHostBufSize = 300;

// The name to write: the computer name, else the host name of entry 0.
void chooseHostname(char (&out)[kHostBufSize]);

void applyHostname();          // Red Hat family before 7
void RHEL7_applyHostname();    // Red Hat family 7 and later
void SUSE_applyHostname();     // SUSE up to 11
void SUSE12_applyHostname();   // SUSE 12 and later
void UBUNTU_applyHostname();
