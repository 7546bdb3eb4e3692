// DNS writers.
#pragma once

#include <cstddef>

constexpr std::size_t kResolvLineMax = 127;   // resolver lines are copied in pieces

// The resolver file: old nameserver lines out, the rep file's servers in.
void applyDns();
