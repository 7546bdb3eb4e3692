// The rep file's line grammar: key[index]=value lines stored into the
// settings of settings.h.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kRepLineMax = 511;     // a longer line is refused whole
constexpr std::size_t kRepKeyLogMax = 64;    // characters of a refused line's key in the log
constexpr int kRepCmdIndexMax = 100;         // cmd[...] accepts indices up to this
constexpr std::size_t kTimezoneMax = 127;    // the first 127 characters are applied

// What a line turned out to be.
enum class RepLine {
    Skipped,    // unknown key, no value, bad index, or a refused value
    Stored,     // a setting was stored
    Timezone,   // a time zone to apply now (text in `extra`)
    Command,    // a user command to append to sysrep.sh (text in `extra`)
};

// Splits and stores one line (at most kRepLineMax characters).
RepLine parseRepLine(const std::string& line, std::string& extra);

// The key of a line: its text before the first "=", "[" or "]" (leading ones
// skipped); empty when there is none.
std::string repLineKey(const std::string& line);
