// The systemd unit that runs /etc/vexagt-rc at boot (Red Hat 7 to 9, SUSE 12).
#pragma once

constexpr const char* kVexRc = "/etc/vexagt-rc";
constexpr const char* kVexUnit = "/etc/systemd/system/vexagt-rc.service";

// True for the OS types whose boot hook is run by the unit.
bool usesSystemdHook(int osType);
// Copies vexagt-rc and its unit from the module directory and enables the
// unit; aborts on the steps that must succeed.
void installSystemdHook();
