// Parsing this machine's rep file and applying it in the fixed order.
#pragma once

#include <sys/types.h>

// Mode the rep file is given before it is read: it holds the root password.
constexpr mode_t kRepFileMode = 0600;

void applyRep(const char* name);
