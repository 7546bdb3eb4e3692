// The line grammar of the agent's configuration file (morwick.cfg), read by
// the applier and the cleaner, each for its own keys.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

constexpr std::size_t kCfgValueSize = 128;      // values hold at most 127 characters
constexpr std::size_t kCfgValueMax = kCfgValueSize - 1;
constexpr std::size_t kCfgLineMax = 255;        // longer lines are read in pieces
constexpr const char* kHostDirToken = "$QPXHOSTDIR";

// Goes through the key=value lines of the stream: the key is the text before
// the "=" (leading "=" skipped), the value the rest of the line without its
// newline, untrimmed. Lines without "=" or without value are skipped. Each
// entry goes to `entry`; false (and no further entry) at the first value
// longer than kCfgValueMax.
bool readCfgEntries(std::FILE* stream,
                    const std::function<void(const std::string& key, const std::string& value)>& entry);

// "info13" -> 13 for prefix "info" (digits only, at most two, no leading
// zero, below `slots`); -1 otherwise.
int cfgMessageNumber(const std::string& key, const char* prefix, int slots);

// Copies a value (at most kCfgValueMax characters) into a kCfgValueSize field.
void cfgStore(char* slot, const std::string& value);

// The first "$QPXHOSTDIR" of a kCfgValueSize field becomes the base
// directory; false when the result would not fit the field.
bool cfgExpandHostDir(char* slot, const char* baseDir);
