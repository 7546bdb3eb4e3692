// Identification of the installed distribution.
#pragma once

#include <cstddef>

enum OsTypeCode : int {
    OS_RHEL = 0,       // Red Hat family before 7, and anything unrecognised
    OS_SUSE = 1,       // SUSE up to 11
    OS_VMWARE = 2,
    OS_XENSERVER = 3,
    OS_RHEL7 = 4,
    OS_SUSE12 = 5,     // SUSE 12 and later
    OS_UBUNTU = 6,
    OS_RHEL8 = 7,
    OS_RHEL9 = 8,      // Red Hat family 9 and later
};

extern int gOsType;

// Short names of the distributions Morwick serves ("rhel7", "sles12",
// "ubuntu", ...): "" for another code, -1 for another name.
const char* osTypeName(int osType);
int osTypeOfName(const char* name);

// Longest line read from the distribution probes.
constexpr std::size_t kLsbLineMax = 255;
constexpr std::size_t kSuseVersionMax = 9;

// Runs every probe at the first call; later calls return the same code.
int GetOsType();
// 0 Ubuntu, -1 probe command failed, -2 its output unreadable, -3 not Ubuntu.
int chkubuntu();
// Exit status of the agent's version script, or 0 (missing, or killed).
int getrelease();
// SUSE major version from /etc/SuSE-release, or a negative code.
int GetSuSEVersion();
