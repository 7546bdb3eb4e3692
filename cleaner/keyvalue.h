// Reading the old configuration files of NICs and bonds: key=value lines.
#pragma once

#include "common/kvreader.h"

#include <cstddef>
#include <string>
#include <vector>

// Lines of ifcfg files are read in pieces of at most this many characters;
// keyfile and device-list lines in pieces of kProfileLineLimit.
constexpr std::size_t kIfcfgLineMax = 4095;
constexpr std::size_t kProfileLineLimit = 511;

// A file's lines without their newlines (pieces of `limit` characters);
// false when it cannot be opened or read.
bool readLines(const std::string& path, std::size_t limit, std::vector<std::string>& lines);

// The cleaner reads ifcfg files with key and value as they stand, keyfiles
// and device lists with blanks trimmed from both (a value of blanks only
// counts as none); either way a line without value holds no entry.
constexpr KeyValueRules kIfcfgRules {false, true, false};
constexpr KeyValueRules kKeyfileRules {true, true, false};

// A line split by those rules (splitKeyValue).
bool splitRaw(const std::string& line, std::string& key, std::string& value);
bool splitTrimmed(const std::string& line, std::string& key, std::string& value);

bool sameText(const std::string& a, const char* b);  // without regard to case
// "no" or "'no'" (any case): the configuration is switched off.
bool isWordOrQuoted(const std::string& value, const char* word);
