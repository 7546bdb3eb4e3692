#include "frame.h"

#include "dhcp_msg.h"
#include "engine.h"
#include "lanthorn_log.h"
#include "common/basedir.h"
#include "sysutil/atomicfile.h"
#include "sysutil/linereader.h"
#include "sysutil/version.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace lanthorn {

namespace {

constexpr const char* kUsage = "usage: Lanthorn -a|-A|-d|-D [-c|-C COUNT]\n";
constexpr const char* kRetryKey = "RetryTimeoutForBootIP";

// One settings line that a run can write. portWordIndex picks a word of the port list; agent and
// applier tell in which modes the key is written, so mode 'd' writes just qpxserverip and
// PortNoForxferc. The rewrite matches lines by prefix, so no key may be the beginning of another.
struct KeyDef {
    const char* key;
    int portWordIndex;  // -1: the server address
    bool agent;
    bool applier;
};

// Order matters: lines are matched and missing keys appended in this order.
constexpr KeyDef kKeyTable[] = {
    {"qpxserverip", -1, true, true},
    {"PortNumber", 0, true, false},
    {"PortNoPowerControl", 2, true, false},
    {"PortNoSendClientInfo", 3, true, false},
    {"PortShtdError", 10, true, false},
    {"PortNoForxferc", 7, false, true},
    {"PortNoForFDS", 13, true, false},
};

// Tells appendLine whether the last line is complete. An empty file, or one that cannot be
// measured or positioned, counts as complete, so no blank line is put before the new key.
bool endsWithNewline(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return true;
    long size = std::ftell(f);
    if (size <= 0) return true;
    if (std::fseek(f, -1, SEEK_END) != 0) return true;
    int c = std::fgetc(f);
    return c == '\n';
}

// Appends "key=value\n" at the end of an open file, starting a new line when
// the last one has no newline.
bool appendLine(std::FILE* f, const char* key, int value) {
    bool nl = endsWithNewline(f);
    // A stream opened for update needs a seek between a read and a write, and endsWithNewline may
    // just have read the last byte.
    std::fseek(f, 0, SEEK_END);
    if (!nl) std::fputc('\n', f);
    std::fprintf(f, "%s=%d\n", key, value);
    return std::fflush(f) == 0;
}

// Waits until `spacingMs` have passed since `begin` (monotonic clock).
void waitUntilSpaced(const struct timespec& begin, long spacingMs) {
    struct timespec until = begin;
    until.tv_sec += spacingMs / 1000;
    until.tv_nsec += (spacingMs % 1000) * 1000000L;
    // clock_nanosleep rejects a nanosecond part of a full second or more, which would end the wait
    // at once. A start at 5.7 s with a spacing of 1500 ms gives 6 s and 1200000000 ns, carried
    // over to 7 s and 200000000 ns.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so resuming after a signal does not lengthen the wait, and a
    // deadline already past returns immediately. The call returns its error number directly
    // instead of setting errno.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

int BootIP_iChkArg(int argc, const char* const* argv, Args& args) {
    // Values the caller put into args are discarded here; options that are absent leave mode 'a'
    // and the default device count.
    args = Args{};
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "argument count error(%d).\n", argc);
        return -1;
    }
    std::string countText;
    bool haveCount = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a || a[0] != '-') continue;
        const std::size_t len = std::strlen(a);
        if (i == 1) {
            char c = a[1];
            if (c == 'a' || c == 'A') {
                if (len == 2) args.outputFlag = 'a';
            } else if (c == 'd' || c == 'D') {
                if (len == 2) args.outputFlag = 'd';
            } else {
                std::fprintf(stderr, "argument error:the first argument must be -a|-A or -d|-D.(%s)\n", a);
                return -1;
            }
        } else if (i == 2) {
            char c = a[1];
            if (c == 'c' || c == 'C') {
                // A -c with nothing after it is accepted and leaves the default count in place.
                if (len == 2 && i + 1 < argc) {
                    countText.assign(argv[i + 1], strnlen(argv[i + 1], kCountTextMax));
                    haveCount = true;
                    // The number is consumed together with its option, so "-c -5" reaches the
                    // range check below as a count and is not taken for another option.
                    ++i;
                }
            } else {
                std::fprintf(stderr,
                             "argument error:the second argument must be [-c|-C] and follow with a thrid argument "
                             "format as an Integer.(%s)\n",
                             a);
                return -1;
            }
        } else {
            return -1;
        }
    }
    if (haveCount) {
        errno = 0;
        long v = std::strtol(countText.c_str(), nullptr, 10);
        // The clamp keeps the later cast to int in range. An oversized number ends up as INT_MAX
        // and is refused with the small ones: 0, 1, negative values and text without leading
        // digits all fail, while 2 is the lowest count accepted.
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        if (v <= 1 || v == INT_MAX) {
            std::fprintf(stderr, "argument NetDeviceCnt error.(%s)\n", countText.c_str());
            return -1;
        }
        args.deviceCount = static_cast<int>(v);
    }
    return 0;
}

std::string chooseBasePath() {
    return chooseBaseDir(kBaseDirNew, kBaseDirOld);
}

ModeFiles filesFor(const std::string& basePath, char mode) {
    // The temporary file is placed in the same directory as the settings file, so that replacing
    // one with the other stays within one file system. Any mode other than 'd' gets the agent's
    // files.
    std::string root = basePath.substr(0, kBasePathMax);
    if (mode == 'd')
        return {root + "/morwick/log/Lanthorn.log", root + "/morwick/etc/morwick.cfg",
                root + "/morwick/etc/morwicktmp.cfg"};
    return {root + "/agent/log/Lanthorn.log", root + "/agent/etc/server.inf", root + "/agent/etc/servertmp.inf"};
}

int GetTimeFromCFGFile(const std::string& configPath, int& setTime) {
    // Set before anything can fail, so the caller has a usable time even when -1 is returned.
    setTime = kDefaultRetrySeconds;
    std::FILE* f = std::fopen(configPath.c_str(), "r+e");
    if (!f) {
        LogWrite(LOG_LVL_ERROR, "%s can not be found.\n", configPath.c_str());
        std::FILE* c = std::fopen(configPath.c_str(), "ae");
        bool ok = c && std::fprintf(c, "%s=%d\n", kRetryKey, kDefaultRetrySeconds) > 0;
        // Buffered output may reach the disk only at the close, so a full disk can show up here
        // although fprintf succeeded.
        if (c && std::fclose(c) != 0) ok = false;
        if (!ok) LogWrite(LOG_LVL_WARNING, "Create CFG File failed.\n");
        return -1;
    }
    std::string v;
    if (GetKeyFromFileForUtil(f, kRetryKey, v) == 1) {
        // The value still carries its newline, where the conversion stops: "600\n" gives 600.
        // Zero, negative numbers, text and anything above 1800 fall back to 900.
        long t = cfgNumber(v);
        setTime = (t <= 0 || t > kMaxRetrySeconds) ? kDefaultRetrySeconds : static_cast<int>(t);
        LogWrite(LOG_LVL_INFO, "set_time value =%d.\n", setTime);
    } else {
        LogWrite(LOG_LVL_TRACE, "RetryTimeoutForBootIP can not find.\n");
        setTime = kDefaultRetrySeconds;
        appendLine(f, kRetryKey, kDefaultRetrySeconds);
    }
    std::fclose(f);
    return 1;
}

// The results 1 and 0 equal kExitUnchanged and kExitChanged, so lanthornMain uses them directly as
// the exit status.
int CompareSrvInfowithTheOld(const std::string& configPath, const std::string& serverIp,
                             const std::array<std::uint8_t, 34>& ports) {
    std::FILE* f = std::fopen(configPath.c_str(), "re");
    if (!f) {
        LogWrite(LOG_LVL_WARNING, "CompareSrvIPwithTheOld():Failed to open the file %s\n", configPath.c_str());
        return kExitNoOldFile;
    }
    std::string oldIp;
    std::string oldPort;
    bool havePort = false;
    sysutil::LineReader rd(f, kCfgLineMax);
    std::string line;
    bool atLineStart = true;
    while (rd.next(line)) {
        // A long line comes in pieces; only its first piece holds a key.
        const bool startsLine = atLineStart;
        atLineStart = line.back() == '\n';
        if (!startsLine) continue;
        // key: up to 31 characters other than '=', then '=', then the first word.
        std::size_t k = 0;
        while (k < line.size() && k < kCompareKeyMax && line[k] != '=') ++k;
        // The scan stops after 31 characters, so a longer key finds no '=' at this position and
        // its line is skipped, as are comments and lines that begin with '='.
        if (k == 0 || k >= line.size() || line[k] != '=') continue;
        std::string key = line.substr(0, k);
        std::size_t v = k + 1;
        while (v < line.size() && std::isspace(static_cast<unsigned char>(line[v]))) ++v;
        std::size_t e = v;
        while (e < line.size() && e - v < kCompareValueMax && !std::isspace(static_cast<unsigned char>(line[e]))) ++e;
        // A key with nothing but blanks after its '=' is ignored and does not clear a value read
        // earlier. When a key occurs twice with values, the later one wins.
        if (e == v) continue;
        std::string value = line.substr(v, e - v);
        if (key == "qpxserverip") oldIp = value;
        else if (key == "PortNoForxferc") {
            oldPort = value;
            havePort = true;
        }
    }
    std::fclose(f);
    // A file without the port line is compared as if it held the default port, so a server that
    // announces 56023 counts as unchanged.
    if (!havePort) oldPort = kDefaultXfercPort;
    auto oldPortNo = static_cast<std::uint16_t>(std::atoi(oldPort.c_str()));
    if (serverIp == oldIp && oldPortNo == portWord(ports, 7)) {
        LogWrite(LOG_LVL_INFO, "CompareSrvIPwithTheOld():the ip and port do not change.\n");
        return 1;
    }
    LogWrite(LOG_LVL_INFO, "CompareSrvIPwithTheOld():the ip or port has changed.\n");
    return 0;
}

// Collects the complete new text in memory and writes it only after the old file has been read to
// its end. Lines that match no selected key are copied byte for byte; matching ones are replaced
// where they stand, and keys not met are appended in table order.
int WriteSrvInfoToFile(char mode, const std::string& configPath, const std::string& tempPath,
                       const std::string& serverIp, const std::array<std::uint8_t, 34>& ports) {
    struct Sel {
        const char* key;
        std::string value;
        bool written;
    };
    std::vector<Sel> sel;
    for (const KeyDef& k : kKeyTable) {
        if (mode == 'd' ? !k.applier : !k.agent) continue;
        std::string v = k.portWordIndex < 0 ? serverIp
                                            : std::to_string(portWord(ports, static_cast<std::size_t>(k.portWordIndex)));
        sel.push_back({k.key, v, false});
    }

    std::FILE* in = std::fopen(configPath.c_str(), "re");
    if (!in) {
        LogWrite(LOG_LVL_WARNING, "Failed to open the file %s\n", configPath.c_str());
        return -1;
    }
    // The new file takes the old one's place in one step and keeps what it
    // carried (owner, mode, attributes); a stale temporary file, or anything
    // planted under its name, is replaced, never followed.
    sysutil::ReplaceOptions opts;
    opts.tempPath = tempPath;
    sysutil::AtomicFile out(configPath, opts);
    if (!out.ok()) {
        LogWrite(LOG_LVL_WARNING, "Failed to open the file %s\n", tempPath.c_str());
        std::fclose(in);
        return -1;
    }
    std::string text;

    bool lastHadNewline = true;
    sysutil::LineReader rd(in, kCfgLineMax);
    std::string line;
    bool atLineStart = true;
    bool dropRest = false;  // the rest of a replaced long line
    while (rd.next(line)) {
        // A long line comes in pieces: it is judged by its first piece, and a
        // replaced one leaves no remnant behind.
        const bool startsLine = atLineStart;
        atLineStart = line.back() == '\n';
        if (!startsLine && dropRest) continue;
        if (startsLine) dropRest = false;
        bool replaced = false;
        // If a key occurs on several lines, each of them receives the new value, so no stale
        // duplicate survives.
        for (Sel& s : sel) {
            if (startsLine && line.compare(0, std::strlen(s.key), s.key) == 0) {
                text += std::string(s.key) + "=" + s.value + "\n";
                s.written = true;
                replaced = true;
                // A 200-character PortNumber line arrives in more than one piece. The first
                // becomes the short new line, and this flag drops the others until a piece starts
                // a line again. If the first piece already ended in a newline, there is nothing to
                // drop.
                dropRest = !atLineStart;
                lastHadNewline = true;
                break;
            }
        }
        if (!replaced) {
            text += line;
            lastHadNewline = !line.empty() && line.back() == '\n';
        }
    }
    // A read error ends the loop just like the end of the file. Without this check a partly read
    // file would replace the full settings.
    const bool ok = !std::ferror(in);
    // A last line without a newline would otherwise run into the first appended key. One newline
    // is enough, because appended lines bring their own.
    bool needNewline = !lastHadNewline;
    for (Sel& s : sel) {
        if (s.written) continue;
        if (needNewline) {
            text += '\n';
            needNewline = false;
        }
        text += std::string(s.key) + "=" + s.value + "\n";
    }
    std::fclose(in);
    if (!ok || !out.write(text)) {
        LogWrite(LOG_LVL_WARNING, "Failed to open the file %s\n", tempPath.c_str());
        return -1;
    }
    if (!out.commit()) {
        LogWrite(LOG_LVL_WARNING, "Failed to move %s to %s (%s)\n", tempPath.c_str(), configPath.c_str(),
                 std::strerror(out.error()));
        return -1;
    }
    return 0;
}

int lanthornMain(int argc, const char* const* argv) {
    Args args;
    args.deviceCount = -1;
    if (BootIP_iChkArg(argc, argv, args) != 0) {
        std::fputs(kUsage, stderr);
        std::fputs(sysutil::versionLine("Lanthorn").c_str(), stderr);
        return kExitUsage;
    }

    const char g_OutputFlag = args.outputFlag;
    int g_i_arg_NetDeviceCnt = args.deviceCount;
    const std::string basePath = chooseBasePath();
    const ModeFiles files = filesFor(basePath, g_OutputFlag);

    // The log has to be open before the settings are read, because the functions below report
    // through it.
    openALLLog(files.log, files.config);
    LogWrite(LOG_LVL_TRACE, "getBootIP begin. g_OutputFlag=%c, g_i_arg_NetDeviceCnt=%d.\n", g_OutputFlag,
             g_i_arg_NetDeviceCnt);

    int set_time = kDefaultRetrySeconds;
    if (GetTimeFromCFGFile(files.config, set_time) == -1) {
        LogWrite(LOG_LVL_WARNING, "Get time failed.\n");
        set_time = kDefaultRetrySeconds;
    }

    // The results are globals, so they are cleared once before the first attempt.
    resetResults();
    bool found = false;
    const std::time_t start = std::time(nullptr);
    for (;;) {
        struct timespec attemptBegin {};
        ::clock_gettime(CLOCK_MONOTONIC, &attemptBegin);
        if (getBootIP(&g_i_arg_NetDeviceCnt) == 0) {
            found = true;
            break;
        }
        // An attempt that failed at once (port 68 taken, no thread) is not
        // repeated in a tight loop.
        waitUntilSpaced(attemptBegin, kMinAttemptSpacingMs);
        std::time_t now = std::time(nullptr);
        if (start == static_cast<std::time_t>(-1) || now == static_cast<std::time_t>(-1)) {
            LogWrite(LOG_LVL_WARNING, "Faield to get wall clock time.\n");
            break;
        }
        // The time is checked after an attempt, so at least one is made and a running one is never
        // cut short. With 900 s, an attempt that ends at 900 is followed by another; one that ends
        // at 901 is the last.
        if (now - start > set_time) break;
    }
    if (!found) {
        LogWrite(LOG_LVL_INFO, "Failed to get the BootServer's IP address.\n");
        std::fflush(stderr);
        closeALLLog();
        return kExitNoServer;
    }

    // The address is in network byte order, so its bytes in memory are already in dotted order on
    // any host. The longest text, 15 characters, fills the buffer together with its NUL.
    const auto* b = reinterpret_cast<const std::uint8_t*>(&g_SerIPAddr);
    char g_SrvIPAddr_Str[16];
    std::snprintf(g_SrvIPAddr_Str, sizeof g_SrvIPAddr_Str, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);

    int status = kExitChanged;
    if (g_OutputFlag == 'd') status = CompareSrvInfowithTheOld(files.config, g_SrvIPAddr_Str, g_Portlist);

    LogWrite(LOG_LVL_INFO, "WriteSrvInfoToFile Begin. Server IP = %s\n", g_SrvIPAddr_Str);
    // The settings are rewritten even when the comparison found no change, and a failed write
    // replaces the comparison's status.
    if (WriteSrvInfoToFile(g_OutputFlag, files.config, files.temp, g_SrvIPAddr_Str, g_Portlist) != 0) {
        LogWrite(LOG_LVL_INFO, "Write the Server Info into the file failed.\n");
        status = kExitWriteFailed;
    }
    std::fflush(stderr);
    closeALLLog();
    return status;
}

}  // namespace lanthorn
