// The command line of drvpick: f=FILE [a=IPV4 n=ethN] [p=PORT] [b=pxe|cd]
// [d=DevID|AllDrv|ChkDrv]. Each check returns 0 or its result code and fills
// the global settings.
#pragma once

#include <cstddef>
#include <string>

namespace drvsel {

constexpr int kMinArguments = 1;
constexpr int kMaxArguments = 6;
constexpr std::size_t kArgValueMax = 1023;         // characters of one argument value
constexpr unsigned long kIPPartMax = 255;
constexpr unsigned long kNICNumberMax = 2147483646;
constexpr unsigned long kPortMax = 65535;

enum ArgResult {
    RET_ARG_COUNT = 101,
    RET_ARG_FORMAT = 102,
    RET_ARG_UNKNOWN = 103,
    RET_IPADDR_FORMAT = 104,
    RET_NICDEV_FORMAT = 105,
    RET_PORTNO_FORMAT = 106,
    RET_IPADDR_RANGE = 107,
    RET_NICDEV_RANGE = 108,
    RET_PORTNO_RANGE = 109,
    RET_BOOT_MODE = 110,
    RET_DEBUG_MODE = 111,
    RET_ARG_MISSING = 112,
};

// Base name of a path: the part after the last "/" (at most kProgNameMax characters).
std::string GetProgName(const char* argv0);

int ChkArgument(int argc, char** argv);
int ParseArgument(const char* text, char& flag, std::string& value);
int GetDriverLst(const std::string& value);
int GetIPAddress(const std::string& value);
int GetNICDevice(const std::string& value);
int GetPortNumber(const std::string& value);
int GetBootMode(const std::string& value);
int GetDebugMode(const std::string& value);

// Writes the usage text to standard error.
void usage();

}  // namespace drvsel
