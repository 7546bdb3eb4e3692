// SUSE network writer: the ifcfg files of the interfaces, the routes file
// with the default route and the route lines of the rep file, and the DHCP
// client configuration that the image cleaner set aside.
#pragma once

#include "applier/settings.h"
#include "common/nicteam.h"

#include <cstddef>
#include <string>
#include <vector>

// Longest route line, as given and after its interface is filled in; a
// longer one is refused, never cut.
constexpr std::size_t kRouteLineMax = 255;
constexpr int kRouteWords = 4;   // destination, gateway, netmask, interface

constexpr const char* kSuseRoutesName = "routes";
constexpr const char* kSuseDhcpFile = "/etc/sysconfig/network/dhcp";
constexpr const char* kSuseDhcpSaved = "/etc/sysconfig/network/dhcp.org";

// Results of SUSE_restoreDHCPconfig.
constexpr int kRestoreCopyFailed = -1;
constexpr int kRestoreRemoveFailed = -2;

// 0 when `route` (a buffer of at least kRouteLineMax + 1 bytes) is a route
// line: destination, gateway and netmask, then the word "eth" or "bond" (any
// case) and any further text. The line is then rewritten in place with the
// interface "eth<number>" (isBond 0) or "bond<number>" in place of that word.
// -1 otherwise, the text left as it was.
int SUSE_checkRouteparam(char* route, int number, int isBond);
// 0 when text is a dotted IPv4 address (a gateway for the default route).
int SUSE_checkDefaultRouteparam(const char* text);

// Appends the default route for the first plain gateway of the rep file.
void SUSE_setDefaultGateway();
// Interface files eth0 .. eth9 (SUSE up to 11), with their route lines.
void SUSE_applyNetwork();
// Interface files by interface name (SUSE 12 and later).
void SUSE12_applyNetwork();
// Puts the DHCP client configuration back when the rep file names no DNS server.
int SUSE_restoreDHCPconfig();

// The writing part of SUSE_applyNetwork, for a file list as
// GetSUSENICFileList gives it (slot N: the file name of ethN).
void SUSE_writeNicFiles(const char files[kBondMaxNo][kSuseFileSize]);

// Adds lines to the routes file (old content kept, the file replaced in one
// step); false when it cannot be read or written.
bool suseAppendRoutes(const std::vector<std::string>& lines);
// Replaces the backup `bak` of an existing file with a fresh copy.
bool suseFreshBackup(const std::string& path, const std::string& bak);
// Logs that a file is left as it was because a value cannot stay in quotes;
// the settings of entry `e` failed there.
void suseLogRefused(const char* writer, const std::string& path, const InterfaceSettings& e);
// Gateways the writers pass over, in the run's result: on SUSE 11 one that
// is neither the default route nor a route line is refused; SUSE 12 writes
// no route line, so every gateway of an entry but the default route is.
void suseRefuseGateway(const InterfaceSettings& e, int position);
constexpr const char* kGatewayNoRoute =
    "neither the default route (the first plain gateway) nor a route line (destination gateway netmask eth)";
constexpr const char* kGatewayDefaultOnly = "SUSE 12 writes only the default route (the first plain gateway)";
void susePassOverGateways(const InterfaceSettings& e);

// The line "KEY='value'" of a file that the shell sources; the value is one
// that suseQuotable accepts.
std::string suseQuoted(const std::string& key, const std::string& value);
// True when the value can be written between single quotes of a file that
// the shell sources: no single quote, newline or other control character.
bool suseQuotable(const char* value);

// The content of an interface file for an entry (network and broadcast
// addresses are computed into the entry for a static one). False, with the
// content left empty, when a value cannot stay inside its quotes.
bool suseNicContent(InterfaceSettings& e, std::string& out);
