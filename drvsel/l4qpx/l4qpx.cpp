#include "l4qpx.h"
#include "l4qpx_dirs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLogs = 8;                  // logs open at the same time
constexpr std::size_t kMaxName = 63;         // characters of the program name kept
constexpr std::size_t kMaxMessage = 4095;    // characters of one message kept
constexpr off_t kRotateSize = 1024 * 1024;   // a log above this size is moved to .old
constexpr int kHexPerLine = 16;

struct Log {
    int fd = -1;
    std::string name;
};

std::mutex gLock;
Log gLogs[kMaxLogs];

// Keeps the name usable as a file name: letters, digits, ".", "_", "-".
std::string cleanName(const char* name) {
    std::string out;
    if (name)
        for (const char* p = name; *p && out.size() < kMaxName; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        c == '.' || c == '_' || c == '-';
            out.push_back(keep ? static_cast<char>(c) : '_');
        }
    if (out.empty() || out[0] == '.') out.insert(0, "l4qpx");
    return out;
}

// A log file has this one name only. A second hard link can have been
// planted in a folder anyone writes (/tmp) onto a file of ours elsewhere.
constexpr nlink_t kLogLinks = 1;

// Opens dir/name.log for appending: never through a symbolic link or a hard
// link, only a regular file that belongs to us. Moves an oversized log aside
// first.
int openLog(const std::string& dir, const std::string& name) {
    std::string path = dir + "/" + name + ".log";
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        st.st_nlink == kLogLinks && st.st_size > kRotateSize) {
        std::string old = path + ".old";
        (void)rename(path.c_str(), old.c_str());
    }
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0640);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != kLogLinks) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

const char* levelWord(int level) {
    if (level >= L4QPX_LEVEL_ERROR) return "ERROR";
    if (level >= L4QPX_LEVEL_WARN) return "WARN ";
    if (level >= L4QPX_LEVEL_INFO) return "INFO ";
    if (level >= L4QPX_LEVEL_TRACE) return "TRACE";
    return "DEBUG";
}

// "2026/12/14 14:40:00 name[pid] LEVEL " in local time.
std::string linePrefix(const Log& log, int level) {
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    if (localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
    char head[160];
    std::snprintf(head, sizeof head, "%s %s[%ld] %s ", stamp, log.name.c_str(), static_cast<long>(getpid()),
                  levelWord(level));
    return head;
}

// Control characters would forge or break lines: shown as "\xNN"; a trailing
// newline of the message is dropped.
void appendClean(std::string& line, const char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t') {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            line += esc;
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
}

bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    return true;
}

Log* find(int handle) {
    if (handle < 1 || handle > kMaxLogs) return nullptr;
    Log* log = &gLogs[handle - 1];
    return log->fd >= 0 ? log : nullptr;
}

}  // namespace

extern "C" int l4qpx_initialize_in(const char* const* dirs, int dirCount, const char* name) {
    std::lock_guard<std::mutex> guard(gLock);
    int slot = -1;
    for (int i = 0; i < kMaxLogs; ++i)
        if (gLogs[i].fd < 0) {
            slot = i;
            break;
        }
    if (slot < 0 || !dirs) return 0;
    std::string clean = cleanName(name);
    for (int i = 0; i < dirCount; ++i) {
        if (!dirs[i]) continue;
        int fd = openLog(dirs[i], clean);
        if (fd >= 0) {
            gLogs[slot].fd = fd;
            gLogs[slot].name = clean;
            return slot + 1;
        }
    }
    return 0;
}

extern "C" int L4qpx_Initialize(const char* name) {
    static const char* const kDirs[] = {"/var/log", "/tmp"};
    return l4qpx_initialize_in(kDirs, 2, name);
}

extern "C" int L4qpx_log(int handle, int level, const char* format, ...) {
    if (!format) return -1;
    char message[kMaxMessage + 1];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    if (n < 0) return -1;
    std::lock_guard<std::mutex> guard(gLock);
    Log* log = find(handle);
    if (!log) return -1;
    std::string line = linePrefix(*log, level);
    appendClean(line, message);
    line.push_back('\n');
    return writeAll(log->fd, line) ? 0 : -1;
}

extern "C" int L4qpx_HexDump(int handle, int level, const char* prefix, const void* data, int length) {
    std::lock_guard<std::mutex> guard(gLock);
    Log* log = find(handle);
    if (!log || (!data && length > 0) || length < 0) return -1;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    for (int off = 0; off < length; off += kHexPerLine) {
        std::string line = linePrefix(*log, level);
        appendClean(line, prefix ? prefix : "");
        char cell[16];
        std::snprintf(cell, sizeof cell, "%04x:", off);
        line += cell;
        std::string text;
        for (int i = 0; i < kHexPerLine; ++i) {
            if (off + i < length) {
                unsigned char c = bytes[off + i];
                std::snprintf(cell, sizeof cell, " %02x", c);
                text.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.');
            } else {
                std::snprintf(cell, sizeof cell, "   ");
            }
            line += cell;
        }
        line += "  |" + text + "|\n";
        out += line;
    }
    return writeAll(log->fd, out) ? 0 : -1;
}

extern "C" int L4qpx_Finalize(int handle) {
    std::lock_guard<std::mutex> guard(gLock);
    Log* log = find(handle);
    if (!log) return -1;
    int rc = close(log->fd);
    log->fd = -1;
    log->name.clear();
    return rc == 0 ? 0 : -1;
}
