// What each distribution Morwick serves is: the facts the applier, the
// cleaner and the checker act on, one row per OS code. A new distribution
// is a row here, its writer set (applier/writers.cpp), its resetters
// (cleaner/main.cpp) and a profile of the simulated host for the tests.
#pragma once

#include <span>

enum class DistFamily { RedHat, Suse, Ubuntu };

// How rep entries reach interfaces: entry N is ethN (older systems), or the
// NIC order hands each entry an interface name.
enum class NicNaming { EthNumber, InterfaceName };

// Which rep file names the applier looks for (older or newer naming).
enum class RepNaming { Older, Newer };

// How the time zone is set: the clock file and /etc/localtime, or timedatectl.
enum class ZoneMethod { ClockFile, Timedatectl };

// Where the boot hook that starts Morwick lives: a line in an rc file the
// system runs, the systemd unit running /etc/vexagt-rc, or that unit only
// when systemd is the running init (else the rc file).
enum class BootHook { RcFile, SystemdUnit, UnitWhenSystemd };

// The rc file the boot hook goes into, and its backup.
struct RcFiles {
    const char* rcFile;
    const char* rcBackup;
};

// The rc file the systemd unit runs.
constexpr RcFiles kUnitRcFiles {"/etc/vexagt-rc", "/etc/vexagt-rc.org"};

struct DistProfile {
    int code;                  // OsTypeCode
    const char* name;          // short name ("rhel7"); "" for a system not served
    DistFamily family;
    NicNaming nicNaming;
    RepNaming repNaming;
    ZoneMethod zoneMethod;
    const char* clockZoneKey;  // the zone line of the clock file ("ZONE=")
    BootHook bootHook;
    RcFiles rc;                // the rc file of the hook
    const char* hookUnit;      // the unit file in the module's etc folder
    bool suseDhcpConfig;       // the DHCP client configuration is prepared by MorwickClean, restored by Morwick
    const char* dhcpConfigTag; // marks this system in the DHCP configuration's error message
    bool dnsIpv4Only;          // the DNS writer takes dotted IPv4 servers only and no IPv6 server
    bool nmDns;                // DNS goes through NetworkManager's DNS mode (resolv.conf made when missing)
    bool nmNetwork;            // the network is written through NetworkManager; the NIC inventory reads its device types
    bool suseBonding;          // the bond inventory comes from SUSE's interface files
    bool routesFile;           // a gateway may be a line of SUSE's routes file

    bool redHat() const { return family == DistFamily::RedHat; }
    bool suse() const { return family == DistFamily::Suse; }
    bool ubuntu() const { return family == DistFamily::Ubuntu; }
    bool byEthNumber() const { return nicNaming == NicNaming::EthNumber; }
};

// The profile of an OS code; a system not served (VMware, XenServer, an
// unknown code) gets the Red Hat 6 facts under the empty name.
const DistProfile& distProfile(int osType);
// The profile of a short name; nullptr for another name.
const DistProfile* distProfileNamed(const char* name);

// Every served distribution, in the order of the short names' list.
std::span<const DistProfile> distProfiles();
