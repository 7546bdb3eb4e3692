// NIC resetters of the ifcfg distributions: every plain NIC back to DHCP
// (Red Hat 6, 7, 8; SUSE 11, 12), the SUSE routes file removed, and the SUSE
// DHCP client kept away from resolv.conf.
#pragma once

#include <string>

constexpr const char* kRhIfcfgDir = "/etc/sysconfig/network-scripts";
constexpr const char* kSuseDhcp = "/etc/sysconfig/network/dhcp";
constexpr const char* kSuseDhcpOrg = "/etc/sysconfig/network/dhcp.org";

// The written forms.
std::string redHatDhcpIfcfg(const std::string& nic);
std::string suseDhcpIfcfg();

void chgdhcp();
void RHEL7_chgdhcp();
void SUSE_chgdhcp();
void SUSE12_chgdhcp();
// 0, or -2 / -3 / -4 when the copy, the removal or the new line failed.
int SUSE_changeDHCPconfig();
