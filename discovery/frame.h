// Lanthorn's program frame: command line, files of the chosen mode, the retry
// loop around the discovery engine and the rewrite of the server settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lanthorn {

constexpr int kExitChanged = 0;
constexpr int kExitUnchanged = 1;
constexpr int kExitUsage = 101;
constexpr int kExitNoServer = 102;
constexpr int kExitNoOldFile = 103;
constexpr int kExitWriteFailed = 104;

constexpr int kDefaultDeviceCount = 10;
constexpr std::size_t kCountTextMax = 15;
constexpr int kDefaultRetrySeconds = 900;
constexpr int kMaxRetrySeconds = 1800;
constexpr long kMinAttemptSpacingMs = 1000;    // a failed attempt is repeated at most this often
constexpr std::size_t kBasePathMax = 127;
constexpr std::size_t kCfgLineMax = 127;       // pieces read when copying or comparing
constexpr std::size_t kCompareKeyMax = 31;
constexpr std::size_t kCompareValueMax = 15;
constexpr const char* kDefaultXfercPort = "56023";

struct Args {
    char outputFlag = 'a';   // g_OutputFlag: 'a' agent, 'd' applier
    int deviceCount = kDefaultDeviceCount;
};

// The files of one mode under the install root.
struct ModeFiles {
    std::string log;
    std::string config;
    std::string temp;
};

// 0 or -1 (message on standard error).
int BootIP_iChkArg(int argc, const char* const* argv, Args& args);

// "/usr/zorvani/qpx" when it exists, else "/opt/qpxclient".
std::string chooseBasePath();
ModeFiles filesFor(const std::string& basePath, char mode);

// 1 when the file could be opened, -1 when not (then it is created with the
// retry line). `setTime` receives the total retry time in seconds.
int GetTimeFromCFGFile(const std::string& configPath, int& setTime);

// Applier mode: 1 unchanged; 0 changed; 103 old file not readable.
int CompareSrvInfowithTheOld(const std::string& configPath, const std::string& serverIp,
                             const std::array<std::uint8_t, 34>& ports);

// Rewrites `configPath` (through `tempPath`) with the keys of `mode`; 0 or -1.
int WriteSrvInfoToFile(char mode, const std::string& configPath, const std::string& tempPath,
                       const std::string& serverIp, const std::array<std::uint8_t, 34>& ports);

// The whole program; returns the exit status.
int lanthornMain(int argc, const char* const* argv);

}  // namespace lanthorn
