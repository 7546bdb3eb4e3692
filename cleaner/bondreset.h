// Bond resetters of the ifcfg distributions: every bond back to DHCP with its
// bonding options and slaves kept (Red Hat 6, 7, 8; SUSE 11, 12).
#pragma once

#include <string>

constexpr const char* kSuseDefaultBondOpts = "'miimon=100 mode=1'";

// The Red Hat bond form; the optional lines only when given.
std::string redHatDhcpBondIfcfg(const std::string& bond, const std::string* bondingOpts,
                                const std::string* uuid);
// The SUSE bond form; `moduleOpts` null gives the default options.
std::string suseDhcpBondIfcfg(const std::string& bond, const std::string* moduleOpts,
                              const std::string& slaveLines);

void chgdhcp_vadapt();
void RHEL7_chgdhcp_vadapt();
void SUSE_chgdhcp_vadapt();
void SUSE12_chgdhcp_vadapt();
