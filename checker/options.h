// MorwickCheck's command line.
#pragma once

#include "applier/hwaddr.h"
#include "applier/timezone.h"

#include <string>
#include <vector>

// Exit statuses.
constexpr int kCheckAllApplied = 0;   // every line will be applied
constexpr int kCheckNotAll = 1;       // a line is refused, cut, overridden or ignored
constexpr int kCheckUnreadable = 2;   // the file cannot be read, or the command line is wrong

constexpr int kNoOs = -1;             // no --os: the writers are not looked at

struct CheckNic {
    std::string name;
    unsigned char mac[kHwAddrLen] {};
};

struct CheckBond {
    std::string name;
    std::vector<std::string> slaves;
};

struct CheckOptions {
    std::string file;
    int osType = kNoOs;
    std::string osName;
    bool json = false;
    std::vector<CheckNic> nics;     // in the order the machine lists them
    std::vector<CheckBond> bonds;
    std::string zoneinfo = kZoneInfoDir;   // the zone files time zones are checked against
};

extern const char* const kCheckUsage;

// The distribution names of --os and their OS codes.

// Reads the arguments; false with a message in `error` on a usage error.
bool parseCheckOptions(const std::vector<std::string>& args, CheckOptions& out, std::string& error);

// "52:54:00:12:34:56", "52-54-00-12-34-56" or "525400123456".
bool parseMac(const std::string& text, unsigned char (&mac)[kHwAddrLen]);
