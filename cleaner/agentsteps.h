// The cleaner's steps around the agent installation and machine traces:
// server information saved, DHCP caches, getrhelver.sh, the uninstaller,
// udev's persistent NIC names.
#pragma once

constexpr const char* kServerInfBak = "/etc/server.inf.bak";
constexpr const char* kGetinfoBak = "/etc/getinfo.sh.bak";
constexpr const char* kUdevNetRules = "/etc/udev/rules.d/70-persistent-net.rules";

// Copies <agentdir>/etc/server.inf to /etc/server.inf.bak without its
// qpxserverip lines, and getinfo.sh to /etc/getinfo.sh.bak.
void saveAgentInfo();
// "rm -f /etc/dhcpc/*"; aborts with err28.
void removeDhcpCaches();
// Removes the etc copy of getrhelver.sh (the applier brings a fresh one).
void removeVersionScript();
// Runs "<bindir>/vexuninst.sh -s"; aborts with err30.
void runUninstaller();
// Removes the udev persistent-net rules when present; aborts with err47.
void removeUdevNetRules();
