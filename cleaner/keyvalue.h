// Reading the old configuration files of NICs and bonds: key=value lines.
#pragma once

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

// Splits at the first "=": the value runs to the end; false when there is no
// "=" or no value. Nothing is trimmed.
bool splitRaw(const std::string& line, std::string& key, std::string& value);
// The same with blanks trimmed from key and value (a value of blanks only
// counts as none).
bool splitTrimmed(const std::string& line, std::string& key, std::string& value);

bool sameText(const std::string& a, const char* b);  // without regard to case
// "no" or "'no'" (any case): the configuration is switched off.
bool isWordOrQuoted(const std::string& value, const char* word);
