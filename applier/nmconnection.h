// NetworkManager network writer (Red Hat 9 and later): the connection of
// each configured NIC is rewritten with nmcli and activated.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kNMConnectionNameSize = 256;   // buffer of getNMConnectionName
constexpr std::size_t kNMConnectionNameMax = kNMConnectionNameSize - 1;
constexpr std::size_t kNMDeviceLineMax = 511;        // lines of the device listing read
constexpr std::size_t kNetmaskTextMax = 16;          // calcPrefixIPv4 reads this much of a mask

// Results of getNMConnectionName.
constexpr int kNMNameFound = 1;
constexpr int kNMNameNone = 0;
constexpr int kNMNameTooLong = -1;

// The connection NetworkManager has on interface `ifname`, written into
// `connection` (kNMConnectionNameSize bytes, cleared by the caller): 1 found,
// 0 none (or nmcli could not be run), -1 a name too long for the buffer.
int getNMConnectionName(const char* ifname, char* connection);

// The saved connection of type `type` (as nmcli names types: "bond") whose
// interface name is `ifname`, whether active or not; results as above.
int savedConnectionOf(const char* ifname, const char* type, char* connection);

// The same answer from a device listing already at hand: the output of
// "nmcli -f DEVICE,CONNECTION -t device" (unescaped values).
int connectionOfDevice(const std::string& listing, const char* ifname, char* connection);

// Prefix length (0 to 32) of a dotted netmask: the bits from the top down to
// the lowest set bit, so a non-contiguous mask counts its gaps as set.
int calcPrefixIPv4(const char* mask);

void RHEL9_applyNetwork();

struct InterfaceSettings;
// The nmcli sequences of the writer, shared with the bond writer: the IPv6
// and IPv4 settings of an entry onto connection `con`, and its activation.
// `tail` follows "succeed" / "failed" in every message (" for bond").
void nmApplyIpv6(const InterfaceSettings& e, const std::string& con, const char* tail);
void nmApplyIpv4(const InterfaceSettings& e, const std::string& con, const char* tail);
// "nmcli connection up": a failure is logged with the entry whose settings
// are not in effect, which the result file records as failed.
void nmActivate(const InterfaceSettings& e, const std::string& con, const char* tail);
