// NIC inventory: interfaces, bonds and their slaves, and which interfaces
// already have a configuration file.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr std::size_t kNicNameSize = 16;      // names hold at most 15 characters
constexpr std::size_t kNicNameMax = kNicNameSize - 1;
constexpr int kNicSlaveSlots = 10;
constexpr std::size_t kNicMacSize = 20;
constexpr std::size_t kDevMacSize = 18;       // 17 characters and the NUL
constexpr std::size_t kHwAddrTextLen = 17;    // "aa:bb:cc:dd:ee:ff"
constexpr std::size_t kIpLineMax = 255;       // "ip addr show" lines read
constexpr std::size_t kBondLineMax = 255;     // /proc/net/bonding lines read
constexpr std::size_t kListingLineMax = 511;  // profile / ifcfg listing lines read
constexpr std::size_t kProfileLineMax = 511;  // lines of a profile or ifcfg file
constexpr std::size_t kCfgFieldMax = 63;      // SLAVE / MASTER values kept
constexpr int kNicRecords = 10;               // records the callers hand over as a rule

// Device classes, combined as bit masks in filters.
constexpr int NIC_UNCONFIGURED = 0x0001;
constexpr int NIC_CONFIGURED = 0x0010;
constexpr int NIC_SLAVE = 0x0100;
constexpr int NIC_BOND = 0x1000;
constexpr int NIC_FILTER_REAL = 0x0111;       // everything but bond masters
constexpr int NIC_FILTER_PLAIN = 0x0011;      // neither bond nor slave
constexpr int NIC_FILTER_BONDS = 0x1000;      // bonds with their slaves

// Results of IPAddrShow_GetNicInf.
constexpr int kNicInfNoErrSlot = 100;
constexpr int kNicInfNoOut = 101;
constexpr int kNicInfBadCapacity = 102;
constexpr int kNicInfBadFilter = 103;
constexpr int kNicInfCannotRun = 104;
constexpr int kNicInfNoMemory = 105;
constexpr int kNicInfCannotRerun = 106;
constexpr int kNicInfArgError = 5;            // error code of a bad argument

struct NicInfo {
    char name[kNicNameSize];
    int auxNo[2];
    int slaveNo[kNicSlaveSlots];
    char slaveName[kNicSlaveSlots][kNicNameSize];
    char mac[kNicMacSize];
};

struct DevEntry {
    char name[kNicNameSize];
    int type;
    char master[kNicNameSize];
    int slaveIndex;
    char mac[kDevMacSize];
    int bondSeen;   // 1 when a bonding status file named it a bond
};

// Where the inventory looks; tests point these elsewhere.
extern const char* gProcBondingDir;           // "/proc/net/bonding"
extern const char* gIfcfgDir;                 // "/etc/sysconfig/network-scripts"
extern const char* gSuseIfcfgDir;             // "/etc/sysconfig/network"
extern const char* gNMConnectionDir;          // "/etc/NetworkManager/system-connections"

// The interface inventory (see nicinfo.cpp for the classes and filters).
int IPAddrShow_GetNicInf(NicInfo* out, int capacity, int* errCode, int filter);

// Steps of the interface inventory, on a table of `count` entries.
// Adds a device name: "lo", empty and known names are skipped.
void DevInsert(DevEntry* table, int count, const char* name, const char* mac);
void GetDevBond(DevEntry* table, int count);
void GetDevSlave(DevEntry* table, int count);
void GetDevType(DevEntry* table, int count);
void GetDevType_RHEL9(DevEntry* table, int count);
// Parses "ip addr show" output into the table; returns the number of
// device lines (lines containing ": ") it saw.
int countDevLines(const char* output);
void parseIpAddrShow(DevEntry* table, int count, const char* output, bool withMac);

// Goes through a listing of profile (or ifcfg) paths and writes the first
// one that names the entry into `path`; 1 found, 0 not.
int GetNMConnectionFileName(std::FILE* listing, const DevEntry& dev, char* path, std::size_t size);
int GetIfcfgFileName(std::FILE* listing, const DevEntry& dev, char* path, std::size_t size);

// "%s/morwick/log/networkdevice.lst" under the base directory.
void deviceListPath(char* out, std::size_t size);
