#include "common/distprofile.h"

#include "common/ostype.h"

#include <cstring>

namespace {

constexpr RcFiles kRcD {"/etc/rc.d/rc", "/etc/rc.d/rc.org"};
constexpr RcFiles kRcLocal {"/etc/rc.local", "/etc/rc.local.org"};
constexpr const char* kUnit = "vexagt-rc.service";
// Red Hat 9's unit starts after NetworkManager, which its writer needs.
constexpr const char* kNmUnit = "vexagt-rc-nm.service";

using enum DistFamily;
using enum NicNaming;
using enum RepNaming;
using enum ZoneMethod;
using enum BootHook;

// code, name, family, NIC naming, rep naming, zone method, clock zone key,
// boot hook, rc files, unit, SUSE DHCP configuration, its error tag, DNS
// IPv4 only, NetworkManager DNS, NetworkManager network, SUSE bonding,
// routes file.
constexpr DistProfile kProfiles[] = {
    {OS_RHEL, "rhel6", RedHat, EthNumber, Older, ClockFile, "ZONE=", RcFile, kRcD, kUnit,
     false, "", false, false, false, false, false},
    {OS_RHEL7, "rhel7", RedHat, InterfaceName, Newer, Timedatectl, "ZONE=", SystemdUnit, kUnitRcFiles, kUnit,
     false, "", false, false, false, false, false},
    {OS_RHEL8, "rhel8", RedHat, InterfaceName, Newer, Timedatectl, "ZONE=", SystemdUnit, kUnitRcFiles, kUnit,
     false, "", false, true, false, false, false},
    {OS_RHEL9, "rhel9", RedHat, InterfaceName, Newer, Timedatectl, "ZONE=", SystemdUnit, kUnitRcFiles, kNmUnit,
     false, "", false, true, true, false, false},
    {OS_SUSE, "sles11", Suse, EthNumber, Older, ClockFile, "TIMEZONE=", RcFile, kRcD, kUnit,
     true, "", false, false, false, true, true},
    {OS_SUSE12, "sles12", Suse, InterfaceName, Newer, Timedatectl, "TIMEZONE=", SystemdUnit, kUnitRcFiles, kUnit,
     true, "(SUSE12)", true, false, false, false, false},
    {OS_UBUNTU, "ubuntu", Ubuntu, InterfaceName, Newer, Timedatectl, "ZONE=", UnitWhenSystemd, kRcLocal, kUnit,
     false, "", true, false, false, false, false},
};

// Anything else runs on the oldest facts, and no program serves it.
constexpr DistProfile kNotServed {-1, "", RedHat, EthNumber, Older, ClockFile, "ZONE=", RcFile, kRcD, kUnit,
                                  false, "", false, false, false, false, false};

}  // namespace

const DistProfile& distProfile(int osType) {
    for (const DistProfile& p : kProfiles)
        if (p.code == osType) return p;
    return kNotServed;
}

const DistProfile* distProfileNamed(const char* name) {
    for (const DistProfile& p : kProfiles)
        if (std::strcmp(name, p.name) == 0) return &p;
    return nullptr;
}

std::span<const DistProfile> distProfiles() { return kProfiles; }
