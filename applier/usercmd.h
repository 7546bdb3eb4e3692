// User commands of the rep file, collected in sysrep.sh and run at the end.
#pragma once

#include "common/runfiles.h"

#include <sys/types.h>

// Command lines can hold secrets: the script is root's alone, from its
// creation on (root runs it).
constexpr mode_t kUserScriptMode = 0700;

// Appends one command line to <bindir>/sysrep.sh; false when it cannot.
bool appendCommand(const char* command);
void executeCommand();
