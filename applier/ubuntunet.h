// Ubuntu network writer: the stanzas of the configured interfaces in the
// interfaces file (ifupdown), written in copy-and-filter passes.
#pragma once

#include "applier/settings.h"

#include <string>

// Work files in the log directory: the file as it was before the writer ran,
// and the input of each filtering pass.
constexpr const char* kUbuntuBackupName = "interfaces_bak2";
constexpr const char* kUbuntuWorkName = "interfaces_tmp";

// 1 once a "gateway" line was written: a run writes one gateway at most.
extern int gGatewayUbuntu;

// The writer; ends the run on failure.
void UBUNTU_applyNetwork();

// Appends the stanzas of one interface (its alias stanzas included) to text
// and fills in the entry's network and broadcast addresses. A value holding a
// control character is refused (logged) and treated as not set: ifupdown
// would read the rest of it as lines of their own, and runs the commands of
// some option lines as root.
void UBUNTU_applyNetwork_ToFile(std::string& text, InterfaceSettings& settings);

// Copies the interfaces file to a work or backup file of the log folder, in
// the result / exit status pair of callSystem (kCallOk, *status 0 when the
// copy is in place, 1 when not). The copy is made in-process: a link or FIFO
// planted at the name beforehand (the log folder may be one others can
// write) is replaced, never written through or opened, as cp would.
int ubuntuCopy(int* status, const std::string& from, const std::string& to);
