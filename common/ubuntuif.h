// Line editors for the Ubuntu interfaces file (ifupdown's stanza syntax):
// shared by the settings applier and the image cleaner. Each one reads a file
// and writes a new one (or appends to one); the callers choose the names.
//
// A destination is always replaced whole: the new content goes to a
// temporary file beside it that is renamed over it once everything was
// written. An edit that stops early (-3, -4) or fails leaves the destination
// exactly as it was.
#pragma once

#include "common/nicinfo.h"

#include <cstddef>
#include <string>
#include <vector>

// Lines are read in pieces of at most this many characters; each piece of a
// longer line is handled as a line of its own.
constexpr std::size_t kUbuntuLineMax = 255;

// Keywords that start a stanza, in the order a first word is matched against
// them (a first word counts when it begins with the keyword).
constexpr int kEthStanzaCount = 7;
extern const char* const ethStanzas[kEthStanzaCount];
// Option lines removed by the gateway and DNS cleanup (prefix rule as well).
constexpr int kEthDelLineCount = 2;
extern const char* const ethDelLine[kEthDelLineCount];
// Characters that separate the words of a line.
extern const char* const ethSepUbuntu;

// The words of a line (runs of characters that are not separators).
std::vector<std::string> ubuntuWords(const std::string& line);

// Results of the editors.
constexpr int kUbuntuEditOk = 0;
constexpr int kUbuntuNoSource = -1;     // the source cannot be opened (or read)
constexpr int kUbuntuNoDest = -2;       // the destination cannot be created (or written)
constexpr int kUbuntuMapping = -3;      // a mapping or allow- line names a listed interface
constexpr int kUbuntuSourceLine = -4;   // the file includes other files ("source" line)

// src to dst without the iface stanzas of the listed interfaces (options,
// comments and aliases included) and without their names on auto and allow
// lines. `list` holds `count` records and ends at the first empty name.
int delNetwork_Ubuntu(const char* src, const char* dst, int count, const NicInfo* list);
// src to dst without "gateway" and "dns-nameservers" option lines.
int DelOtherNetwork_Ubuntu(const char* src, const char* dst);
// src to dst with every run of blank lines reduced to one.
int DelSpaceLine_Ubuntu(const char* src, const char* dst);
// Fills `out` (count records, cleared first) with the listed interfaces that
// an "auto", "allow-hotplug" or "allow-auto" line of the file names, in list
// order. 0, or -1 when the file cannot be opened.
int chkNetworkAuto_Ubuntu(const char* path, int count, const NicInfo* list, NicInfo* out);
// Appends an "auto" line and an "inet dhcp" stanza for each listed interface.
// 0, or -1 when the file cannot be opened for appending (or written).
int AddDhcpNetwork_Ubuntu(const char* path, int count, const NicInfo* list);
