// Resetters of Red Hat 9 and later: NICs and bonds configured by
// NetworkManager keyfiles or by ifcfg files, each rewritten in its own form.
#pragma once

#include <string>
#include <vector>

constexpr int kConnKeyfile = 1;
constexpr int kConnIfcfg = 2;

// What an old file says and keeps.
struct OldConnection {
    bool off = false;               // autoconnect false / ONBOOT no
    std::string id, uuid, mac, bondingOpts;
    bool hasId = false, hasUuid = false, hasMac = false, hasBondingOpts = false;
    std::string bondSection;        // the kept [bond] option lines
};

// Reads the lines of a NIC keyfile (kind 1) or ifcfg file (kind 2).
OldConnection readNicConnection(const std::vector<std::string>& lines, int kind);
// Reads the lines of a bond keyfile / bond ifcfg file.
OldConnection readBondKeyfile(const std::vector<std::string>& lines);
OldConnection readBondIfcfg(const std::vector<std::string>& lines);

// The written forms.
std::string nicDhcpKeyfile(const OldConnection& old, const std::string& nic);
std::string bondDhcpKeyfile(const OldConnection& old, const std::string& bond);

void writeConnectionFile(const char* filePath, int kind, const char* nicName);
void RHEL9_chgdhcp();

void findBondConnectionFile(const char* bondName, std::string* path);
void writeNMConnectionFile_vadapt(const char* path, const char* bondName);
void writeIfcfgFile_vadapt(const char* path, const char* bondName);
void RHEL9_chgdhcp_vadapt();
