// The systemd unit that runs /etc/vexagt-rc at boot (Red Hat 7 to 9, SUSE 12).
#pragma once

#include "common/distprofile.h"

constexpr const char* kVexRc = kUnitRcFiles.rcFile;
constexpr const char* kVexUnit = "/etc/systemd/system/vexagt-rc.service";

// True for the distributions whose boot hook is always run by the unit.
bool usesSystemdHook(const DistProfile& d);
// True when systemd is the running system's init (its run directory exists).
bool systemdIsInit();
// The boot hook goes into /etc/vexagt-rc and its unit: on the systemd types,
// and on an Ubuntu that systemd boots. There rc-local.service would start the
// hook only after network.target (an order no drop-in can undo), when
// networking.service has already read the interfaces file Morwick writes, and
// the stock rc.local runs under "sh -e", so the deliberate stop of every later
// run (one-shot) would fail the unit at each boot. Ubuntu without systemd
// keeps the hook in /etc/rc.local.
bool unitHookFor(const DistProfile& d);
// Copies vexagt-rc and its unit from the module directory and enables the
// unit; aborts on the steps that must succeed.
void installSystemdHook(const DistProfile& d);
