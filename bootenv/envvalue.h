// Whole-number settings taken from the environment.
#pragma once

namespace bootenv {

// Per-disk time limit when "DiskCheckTimeoutSec" gives none (in effect no limit).
constexpr long kNoTimeLimit = 2147483647L;
constexpr long kMinTimeLimit = 1;

// The value of `name` when it is set to a decimal number (an optional sign,
// then digits only, nothing after them) that does not overflow, is not
// negative and lies within min..max; otherwise `def`.
long GetEnveromentValue(const char* name, long def, long min, long max);

// The same rule applied to a text (nullptr meaning "not set").
long parseEnvNumber(const char* text, long def, long min, long max);

}  // namespace bootenv
