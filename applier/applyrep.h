// Parsing this machine's rep file and applying it in the fixed order.
#pragma once

void applyRep(const char* name);
