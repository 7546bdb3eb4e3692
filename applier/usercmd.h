// User commands of the rep file, collected in sysrep.sh and run at the end.
#pragma once

constexpr const char* kUserScript = "sysrep.sh";

// Appends one command line to <bindir>/sysrep.sh; false when it cannot.
bool appendCommand(const char* command);
void executeCommand();
