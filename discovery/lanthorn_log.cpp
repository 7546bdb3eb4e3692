#include "lanthorn_log.h"

#include "sysutil/linereader.h"
#include "sysutil/notice.h"
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanthorn {

unsigned short gLevelNo = kDefaultLogLevel;
unsigned long gSizeNo = kDefaultLogSize;
std::mutex gQpxLogLock;

namespace {

std::string gLogPath;
int gLogFd = -1;  // the open log (append mode, unbuffered writes)

const char* levelName(int level) {
    switch (level) {
    case LOG_LVL_ERROR: return "ERROR";
    case LOG_LVL_WARNING: return "WARNING";
    case LOG_LVL_INFO: return "INFO";
    case LOG_LVL_TRACE: return "TRACE";
    case LOG_LVL_DEBUG: return "DEBUG";
    default: return "";
    }
}

bool openQPXLog() {
    if (gLogFd >= 0) return true;
    if (gLogPath.empty()) return false;
    gLogFd = ::open(gLogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    return gLogFd >= 0;
}

void closeQPXLog() {
    if (gLogFd >= 0) ::close(gLogFd);
    gLogFd = -1;
}

// Called with gQpxLogLock held. True when the line may be written.
bool checkQPXLog() {
    if (!openQPXLog()) return false;
    struct stat st {};
    if (::stat(gLogPath.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        // Removed under us: start a new file.
        closeQPXLog();
        return openQPXLog();
    }
    if (static_cast<unsigned long>(st.st_size) > gSizeNo) {
        closeQPXLog();
        std::string bak = gLogPath + ".bak";
        if (::rename(gLogPath.c_str(), bak.c_str()) != 0) {
            openQPXLog();
            return false;
        }
        return openQPXLog();
    }
    return true;
}

}  // namespace

std::string currentLogPath() {
    std::lock_guard<std::mutex> lk(gQpxLogLock);
    return gLogPath;
}

void LogWrite(int level, const char* format, ...) {
    if (level > static_cast<int>(gLevelNo)) return;

    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    struct tm tmv {};
    if (localtime_r(&now, &tmv)) std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tmv);

    char msg[kLogLineMax + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);

    char head[96];
    std::snprintf(head, sizeof head, "%s [%s] pid:%d ", stamp, levelName(level), static_cast<int>(::getpid()));
    std::string line = std::string(head) + msg;
    if (line.size() > kLogLineMax) line.resize(kLogLineMax);
    std::size_t len = line.size();

    std::lock_guard<std::mutex> lk(gQpxLogLock);
    if (!checkQPXLog()) return;
    // One write per line; errors are ignored.
    const char* p = line.data();
    while (len > 0) {
        ssize_t w = ::write(gLogFd, p, len);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        p += w;
        len -= static_cast<std::size_t>(w);
    }
}

int GetKeyFromFileForUtil(std::FILE* file, const char* key, std::string& value) {
    value.clear();
    if (!file || !key) return 0;
    std::rewind(file);
    const std::size_t keyLen = std::strlen(key);
    // Lines are read by length, not up to a NUL byte: a NUL inside a line
    // must not make the next line look like the rest of this one.
    sysutil::LineReader rd(file, kCfgKeyLineMax);
    std::string piece;
    bool atLineStart = true;
    while (rd.next(piece)) {
        const std::size_t len = piece.size();
        // A long line comes in pieces; only its first piece holds a key.
        const bool startsLine = atLineStart;
        atLineStart = piece.back() == '\n';
        if (!startsLine || piece.compare(0, keyLen, key) != 0) continue;
        // Skip the key and the '=' after it; a line that is only the key has no value.
        if (len > keyLen) value.assign(piece, keyLen + 1, std::min(len - keyLen - 1, kCfgValueMax));
        return 1;
    }
    return 0;
}

long cfgNumber(const std::string& value) {
    return std::strtol(value.c_str(), nullptr, 10);
}

static bool hasValue(const std::string& v) {
    return !v.empty() && v != "\n";
}

void GetLogLevelSize(const std::string& configPath) {
    std::FILE* f = std::fopen(configPath.c_str(), "r+e");
    if (!f) return;
    std::string v;
    if (GetKeyFromFileForUtil(f, "LogLevel", v) == 1 && hasValue(v)) {
        auto lvl = static_cast<unsigned short>(cfgNumber(v));
        gLevelNo = (lvl == 0 || lvl > 5) ? kDefaultLogLevel : lvl;
    }
    if (GetKeyFromFileForUtil(f, "LogSize", v) == 1 && hasValue(v)) {
        long kib = cfgNumber(v);
        gSizeNo = (kib >= 1 && kib <= kMaxLogSizeKiB) ? static_cast<unsigned long>(kib) * 1024UL
                                                      : kDefaultLogSize;
    }
    std::fclose(f);
}

void openALLLog(const std::string& logPath, const std::string& configPath) {
    {
        std::lock_guard<std::mutex> lk(gQpxLogLock);
        closeQPXLog();
        gLogPath = logPath.substr(0, kLogPathMax);
        openQPXLog();
    }
    // What the file helpers report (an attribute of the rewritten file that
    // could not be kept, a link refused) is a warning of this log.
    sysutil::setNoticeSink([](const std::string& message) { LogWrite(LOG_LVL_WARNING, "%s\n", message.c_str()); });
    GetLogLevelSize(configPath);
    LogWrite(LOG_LVL_INFO, "open log file, LogLevel= %d, LogSize=%lu\n", gLevelNo, gSizeNo);
}

void closeALLLog() {
    std::lock_guard<std::mutex> lk(gQpxLogLock);
    closeQPXLog();
    gLogPath.clear();
}

}  // namespace lanthorn
