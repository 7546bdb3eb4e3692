#include "l4qpx.h"
#include "l4qpx_dirs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLogs = 8;                  // logs open at the same time
constexpr std::size_t kMaxName = 63;         // characters of the program name kept
constexpr std::size_t kMaxMessage = 4095;    // characters of one message kept
constexpr off_t kRotateSize = 1024 * 1024;   // a log above this size is moved to .old
constexpr int kHexPerLine = 16;
// Lines are gathered and written in pieces of about this size: a driver list
// pass logs tens of thousands of lines, one write each would cost more than
// the pass itself. Warnings and errors are written at once.
constexpr std::size_t kFlushSize = kL4qpxFlushSize;
// The longest line of one message: stamp, name and level, every character
// escaped, newline.
constexpr std::size_t kLongestLine = 128 + kMaxName + 4 * kMaxMessage;
// The gathering buffer is made this large once: a full buffer and one more line.
constexpr std::size_t kPendingReserve = kFlushSize + kLongestLine;

struct Log {
    int fd = -1;
    std::string name;
    std::string pending;  // lines not yet written
    // "stamp name[pid] " of the second and process it was made for.
    std::string head;
    std::time_t headSecond = -1;
    pid_t headPid = 0;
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

constexpr std::size_t kLevelWordSize = 5;  // every level word, "WARN " and "INFO " with their blank
const char* levelWord(int level) {
    if (level >= L4QPX_LEVEL_ERROR) return "ERROR";
    if (level >= L4QPX_LEVEL_WARN) return "WARN ";
    if (level >= L4QPX_LEVEL_INFO) return "INFO ";
    if (level >= L4QPX_LEVEL_TRACE) return "TRACE";
    return "DEBUG";
}

// The time stamp is formatted once per second, not once per line.
struct StampCache {
    std::time_t second = -1;
    char text[32] = "";
};
StampCache gStamp;

// The process id, asked once and again in a forked child.
pid_t gPid = 0;

pid_t currentPid() {
    if (gPid == 0) gPid = getpid();
    return gPid;
}

// Appends "2026/12/14 14:40:00 name[pid] LEVEL " in local time. The part
// before the level is made once a second (and again in a forked child).
void appendPrefix(Log& log, std::string& out, int level) {
    std::time_t now = std::time(nullptr);
    const pid_t pid = currentPid();
    if (now != log.headSecond || pid != log.headPid) {
        if (now != gStamp.second) {
            std::tm tm {};
            gStamp.text[0] = '\0';
            if (localtime_r(&now, &tm)) std::strftime(gStamp.text, sizeof gStamp.text, "%Y/%m/%d %H:%M:%S", &tm);
            gStamp.second = now;
        }
        char digits[24];
        char* end = digits + sizeof digits;
        char* p = end;
        unsigned long v = static_cast<unsigned long>(pid);
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        log.head.assign(gStamp.text);
        log.head += ' ';
        log.head += log.name;
        log.head += '[';
        log.head.append(p, static_cast<std::size_t>(end - p));
        log.head += "] ";
        log.headSecond = now;
        log.headPid = pid;
    }
    out += log.head;
    out.append(levelWord(level), kLevelWordSize);
    out += ' ';
}

// Whether the 8 bytes hold one below 0x20 (exact for the word as a whole).
bool hasControlByte(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    return ((word - kOnes * 0x20) & ~word & kHigh) != 0;
}

// Control characters would forge or break lines: shown as "\xNN"; a trailing
// newline of the message is dropped. The text is `n` characters long (it
// holds no NUL).
void appendClean(std::string& line, const char* text, std::size_t n) {
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    std::size_t start = 0, i = 0;
    while (i < n) {
        // Words without a control byte are passed over eight bytes at a time.
        if (i + sizeof(uint64_t) <= n) {
            uint64_t word;
            std::memcpy(&word, text + i, sizeof word);
            if (!hasControlByte(word)) {
                i += sizeof word;
                continue;
            }
        }
        const std::size_t stop = i + sizeof(uint64_t) < n ? i + sizeof(uint64_t) : n;
        for (; i < stop; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 || c == '\t') continue;
            line.append(text + start, i - start);
            static constexpr char kHex[] = "0123456789abcdef";
            const char esc[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
            line.append(esc, sizeof esc);
            start = i + 1;
        }
    }
    line.append(text + start, n - start);
}

void appendClean(std::string& line, const char* text) { appendClean(line, text, std::strlen(text)); }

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

// a then b into out (size bytes), cut to size - 1 characters; the length of
// the whole text, and in `stored` the length kept. A null pointer reads as
// "(null)", as printf shows it.
int joinCut(char* out, std::size_t size, const char* a, const char* b, std::size_t& stored) {
    std::size_t used = 0, total = 0;
    for (const char* part : {a, b}) {
        if (!part) part = "(null)";
        std::size_t len = std::strlen(part);
        total += len;
        std::size_t take = used + len < size - 1 ? len : size - 1 - used;
        std::memcpy(out + used, part, take);
        used += take;
    }
    out[used] = '\0';
    stored = used;
    return static_cast<int>(total);
}

// Writes what the log holds; false when the write failed (the lines are dropped).
bool flush(Log& log) {
    if (log.pending.empty()) return true;
    bool ok = writeAll(log.fd, log.pending);
    log.pending.clear();
    return ok;
}

// The lines of one call are in the log's buffer: written now when the buffer
// is full or the level asks for it.
bool took(Log& log, int level) {
    if (log.pending.size() >= kFlushSize || level >= L4QPX_LEVEL_WARN) return flush(log);
    return true;
}

// A program that ends without L4qpx_Finalize still gets its last lines written.
struct FlushAtExit {
    ~FlushAtExit() {
        std::lock_guard<std::mutex> guard(gLock);
        for (Log& log : gLogs)
            if (log.fd >= 0) flush(log);
    }
} gFlushAtExit;

// A fork writes what is gathered first and keeps the lock over the fork, so
// the child neither writes the parent's lines a second time nor inherits a
// held lock.
void beforeFork() {
    gLock.lock();
    for (Log& log : gLogs)
        if (log.fd >= 0) flush(log);
}
void afterForkParent() { gLock.unlock(); }
void afterForkChild() {
    gPid = 0;
    gLock.unlock();
}
std::once_flag gForkHandlers;

}  // namespace

extern "C" int l4qpx_initialize_in(const char* const* dirs, int dirCount, const char* name) {
    std::call_once(gForkHandlers, [] { pthread_atfork(beforeFork, afterForkParent, afterForkChild); });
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
            gLogs[slot].headSecond = -1;
            gLogs[slot].pending.reserve(kPendingReserve);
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
    int n;
    std::size_t length = 0;
    if (std::strcmp(format, "%s%s") == 0) {
        // The form every drvpick line takes (prefix and message): joined
        // without the printf machinery, cut as vsnprintf would cut it.
        const char* a = va_arg(ap, const char*);
        const char* b = va_arg(ap, const char*);
        n = joinCut(message, sizeof message, a, b, length);
    } else {
        n = std::vsnprintf(message, sizeof message, format, ap);
        if (n >= 0) length = std::strlen(message);  // a "%c" of 0 ends the text
    }
    va_end(ap);
    if (n < 0) return -1;
    std::lock_guard<std::mutex> guard(gLock);
    Log* log = find(handle);
    if (!log) return -1;
    appendPrefix(*log, log->pending, level);
    appendClean(log->pending, message, length);
    log->pending.push_back('\n');
    return took(*log, level) ? 0 : -1;
}

extern "C" int L4qpx_HexDump(int handle, int level, const char* prefix, const void* data, int length) {
    std::lock_guard<std::mutex> guard(gLock);
    Log* log = find(handle);
    if (!log || (!data && length > 0) || length < 0) return -1;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string& out = log->pending;
    for (int off = 0; off < length; off += kHexPerLine) {
        appendPrefix(*log, out, level);
        appendClean(out, prefix ? prefix : "");
        // "%04x:" of the offset
        char cell[16];
        char* const colon = cell + sizeof cell - 1;
        *colon = ':';
        char* p = colon;
        unsigned v = static_cast<unsigned>(off);
        int shownDigits = 0;
        do {
            *--p = kHex[v & 0xF];
            v >>= 4;
            ++shownDigits;
        } while (v != 0 || shownDigits < 4);
        out.append(p, static_cast<std::size_t>(colon - p) + 1);
        // " xx" per byte (blanks past the end), two blanks, and the bytes as text between "|".
        char row[3 * kHexPerLine + 3 + kHexPerLine + 2];
        char* r = row;
        char* text = row + 3 * kHexPerLine + 3;
        int shown = 0;
        for (int i = 0; i < kHexPerLine; ++i, r += 3) {
            if (off + i < length) {
                unsigned char c = bytes[off + i];
                r[0] = ' ';
                r[1] = kHex[c >> 4];
                r[2] = kHex[c & 0xF];
                text[shown++] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
            } else {
                r[0] = r[1] = r[2] = ' ';
            }
        }
        std::memcpy(r, "  |", 3);
        text[shown++] = '|';
        text[shown++] = '\n';
        out.append(row, static_cast<std::size_t>(text + shown - row));
    }
    return took(*log, level) ? 0 : -1;
}

extern "C" int L4qpx_Finalize(int handle) {
    std::lock_guard<std::mutex> guard(gLock);
    Log* log = find(handle);
    if (!log) return -1;
    bool written = flush(*log);
    int rc = close(log->fd);
    log->fd = -1;
    log->name.clear();
    return rc == 0 && written ? 0 : -1;
}
