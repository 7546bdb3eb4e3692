// key=value lines of the network configuration files the agent tools read
// (ifcfg files, bond files, NetworkManager keyfiles): one reader, with the
// rules each file kind is read by.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// The text without its leading and trailing blanks (spaces only).
std::string stripBlanks(const std::string& s);

struct KeyValueRules {
    // Blanks (spaces) around the key and around the value are dropped.
    bool trimBlanks = false;
    // A line with nothing after its "=" (after trimming) holds no entry.
    bool valueRequired = false;
    // A line longer than the read limit comes in pieces: only its first piece
    // can hold an entry. Otherwise every piece counts as a line of its own.
    bool firstPieceOnly = false;
};

// Splits a line at its first "=": the key is what stands before it, the
// value the rest up to the line's first newline. False when there is no "="
// or, by the rules, no value.
bool splitKeyValue(const std::string& line, std::string& key, std::string& value, const KeyValueRules& rules);

struct KeyValueEntry {
    std::string key;
    std::string value;
    // The piece ended with its line's newline: false for a piece cut at the
    // read limit and for a last line without newline.
    bool newline;
};

// Reads the stream in pieces of at most `limit` characters
// (sysutil::LineReader) and hands each piece that holds an entry by the
// rules to `entry`, which returns false to stop. False when the stream
// reports a read error.
bool readKeyValues(std::FILE* stream, std::size_t limit, const KeyValueRules& rules,
                   const std::function<bool(const KeyValueEntry&)>& entry);
// The same for a file; false also when it does not open for reading.
bool readKeyValueFile(const std::string& path, std::size_t limit, const KeyValueRules& rules,
                      const std::function<bool(const KeyValueEntry&)>& entry);
