// Lanthorn's leveled, size-limited log. Lines come from the calling thread
// and from the sender threads of the discovery engine; the size check and
// the write run under one lock, so lines never interleave.
#pragma once

#include <cstdio>
#include <cstddef>
#include <mutex>
#include <string>

namespace lanthorn {

enum : int {
    LOG_LVL_ERROR = 1,
    LOG_LVL_WARNING = 2,
    LOG_LVL_INFO = 3,
    LOG_LVL_TRACE = 4,
    LOG_LVL_DEBUG = 5,
};

constexpr std::size_t kLogPathMax = 255;        // characters kept of the log path
constexpr std::size_t kLogLineMax = 1023;       // a line is cut at this length
constexpr unsigned short kDefaultLogLevel = 3;
constexpr unsigned long kDefaultLogSize = 2097152;  // bytes
constexpr long kMaxLogSizeKiB = 20480;
constexpr std::size_t kCfgValueMax = 127;       // value copied by GetKeyFromFileForUtil
constexpr int kCfgKeyLineMax = 126;             // line length read by GetKeyFromFileForUtil

extern unsigned short gLevelNo;
extern unsigned long gSizeNo;
extern std::mutex gQpxLogLock;

// Opens the log at `logPath` and reads LogLevel/LogSize from `configPath`.
void openALLLog(const std::string& logPath, const std::string& configPath);
void closeALLLog();

// Writes one line "<time> [<LEVEL>] pid:<pid> <message>" when `level` passes
// the threshold. The message carries its own newline.
void LogWrite(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sets gLevelNo and gSizeNo from the configuration file (defaults kept when
// it cannot be opened).
void GetLogLevelSize(const std::string& configPath);

// Looks for the first line that starts with `key`; copies what follows the
// key and one more character (the '='), newline included, into `value`.
// Returns 1 when found, 0 otherwise.
int GetKeyFromFileForUtil(std::FILE* file, const char* key, std::string& value);

// Decimal number at the start of a value (stops at the newline); 0 when none.
long cfgNumber(const std::string& value);

// For tests: the path the log writes to ("" when none).
std::string currentLogPath();

}  // namespace lanthorn
