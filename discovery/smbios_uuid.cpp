#include "smbios_uuid.h"

#include "lanthorn_log.h"
#include "sysutil/linereader.h"
#include "sysutil/shquote.h"
#include "sysutil/spawn.h"
#include "sysutil/tempfile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lanthorn {

namespace {

// Runs a fixed pipeline whose output is appended to a fresh temporary file
// (created exclusively, 0600); the file is removed when `tmp` goes away.
sysutil::SpawnResult runToTemp(const char* pipeline, sysutil::TempFile& tmp) {
    tmp = sysutil::TempFile::create("/tmp/qpxgetUUIDinfo", ".ini");
    if (!tmp.ok()) return {};
    tmp.close();
    std::string cmd = std::string(pipeline) + " >> " + sysutil::shellQuote(tmp.path());
    sysutil::SpawnOptions opts;
    opts.discardStderr = true;
    return sysutil::runShell(cmd, opts);
}

}  // namespace

int DMIVersionGet(const char* which, int& major, int& minor) {
    const char* pipeline = nullptr;
    if (which && std::strcmp(which, "dmidecode") == 0) {
        pipeline = "dmidecode|grep dmidecode|awk '{print$3}'|tr -d ' '";
    } else if (which && std::strcmp(which, "smbios") == 0) {
        pipeline = "dmidecode|grep ^SMBIOS|awk '{print$2}'|tr -d ' '";
    } else {
        LogWrite(LOG_LVL_ERROR, "dmidecode/SMBIOS name compare Error,errno = %d ,strerrno:%s.\n", EINVAL,
                 std::strerror(EINVAL));
        return -1;
    }
    sysutil::TempFile tmp;
    sysutil::SpawnResult r = runToTemp(pipeline, tmp);
    if (tmp.path().empty()) {
        LogWrite(LOG_LVL_ERROR, "open file fail,errno = %d ,strerrno:%s.\n", tmp.error(), std::strerror(tmp.error()));
        return -4;
    }
    if (!r.started || r.signaled()) {
        LogWrite(LOG_LVL_ERROR, "Exec dmidecode/SMBIOS Error,errno = %d ,strerrno:%s.\n", r.errorNo,
                 std::strerror(r.errorNo));
        return -3;
    }
    if (r.exitCode() != 0) {
        LogWrite(LOG_LVL_ERROR, "Exec dmidecode/SMBIOS Error,errno = %d ,strerrno:%s.\n", r.exitCode(),
                 std::strerror(0));
        return -2;
    }
    std::FILE* f = std::fopen(tmp.path().c_str(), "re");
    if (!f) {
        int e = errno;
        LogWrite(LOG_LVL_ERROR, "open file fail,errno = %d ,strerrno:%s.\n", e, std::strerror(e));
        return -4;
    }
    sysutil::LineReader rd(f, 255);
    std::string line;
    bool got = rd.next(line);
    std::fclose(f);
    if (!got) {
        LogWrite(LOG_LVL_ERROR, "file is null= %d ,strerrno:%s.\n", 0, std::strerror(0));
        return -6;
    }
    // Split at '.' and newline: major, minor (0 when absent).
    std::vector<std::string> parts;
    std::string cur;
    for (char c : line) {
        if (c == '.' || c == '\n') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    if (parts.empty()) {
        LogWrite(LOG_LVL_ERROR, "Access to information errno ,errno = %d ,strerrno:%s.\n", 0, std::strerror(0));
        return -5;
    }
    major = std::atoi(parts[0].c_str());
    minor = parts.size() > 1 ? std::atoi(parts[1].c_str()) : 0;
    return 0;
}

void InvertUUIDSequence(const std::string& src, std::string& dst, int groups) {
    if (groups < 1 || groups > 5 || src.size() < kUuidTextLen) {
        LogWrite(LOG_LVL_ERROR, "input number Error or inUUID is NULL,get number:%d\n", groups);
        return;
    }
    // First character and pair count of each group.
    static constexpr int kStart[5] = {0, 9, 14, 19, 24};
    static constexpr int kPairs[5] = {4, 2, 2, 2, 6};
    dst = src.substr(0, kUuidTextLen);
    for (int g = 0; g < groups; ++g) {
        for (int p = 0; p < kPairs[g]; ++p) {
            int from = kStart[g] + 2 * (kPairs[g] - 1 - p);
            int to = kStart[g] + 2 * p;
            dst[to] = src[from];
            dst[to + 1] = src[from + 1];
        }
    }
}

int QpGetUUIDInfo(std::string& out) {
    out.clear();
    sysutil::TempFile tmp;
    sysutil::SpawnResult r =
        runToTemp("dmidecode | sed 's/^[[:space:]]*//g' | grep '^UUID:'|awk -F: '{print$2}'|tr -d ' '", tmp);
    if (tmp.path().empty()) {
        LogWrite(LOG_LVL_INFO, "Open Temp File Error,errno = %d ,strerrno:%s.\n", tmp.error(),
                 std::strerror(tmp.error()));
        return -2;
    }
    if (!r.ok()) {
        LogWrite(LOG_LVL_INFO, "Exec Dmidecode Error,errno = %d ,strerrno:%s.\n", r.errorNo,
                 std::strerror(r.errorNo));
        return -1;
    }
    std::FILE* f = std::fopen(tmp.path().c_str(), "re");
    if (!f) {
        int e = errno;
        LogWrite(LOG_LVL_INFO, "Open Temp File Error,errno = %d ,strerrno:%s.\n", e, std::strerror(e));
        return -2;
    }
    std::string text;
    {
        sysutil::LineReader rd(f, 255);
        std::string line;
        while (rd.next(line)) {
            if (line.size() != kUuidTextLen + 1 || line.back() != '\n') {
                std::string shown = line.substr(0, line.empty() ? 0 : line.size() - 1);
                LogWrite(LOG_LVL_ERROR, "UUID Length Error,get string:%s\n", shown.c_str());
                std::fclose(f);
                return -3;
            }
            text = line.substr(0, kUuidTextLen);
        }
    }
    std::fclose(f);
    tmp.remove();  // read: gone before the version queries run

    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool good = text.size() == kUuidTextLen;
    for (char c : text) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') || c == '-')) good = false;
    }
    if (!good) {
        LogWrite(LOG_LVL_ERROR, "Check Element Error,string:%s\n", text.c_str());
        return -4;
    }

    int dMaj = 0, dMin = 0, sMaj = 0, sMin = 0;
    int rd = DMIVersionGet("dmidecode", dMaj, dMin);
    int rs = DMIVersionGet("smbios", sMaj, sMin);
    if (rd != 0 || rs != 0) {
        LogWrite(LOG_LVL_ERROR, "Get dmidecode and SMBIOS version information Error: %d,%d.\n", rd, rs);
        out = text;
        return 0;
    }
    LogWrite(LOG_LVL_INFO, "VexAgent:dmidecode version information = %d.%d.\n", dMaj, dMin);
    LogWrite(LOG_LVL_INFO, "VexAgent:SMBIOS version information = %d.%d.\n", sMaj, sMin);
    bool smbiosNew = sMaj > 2 || (sMaj == 2 && sMin > 5);
    bool dmiNew = dMaj > 2 || (dMaj == 2 && dMin > 9);
    if (smbiosNew && dmiNew) {
        std::string inv;
        InvertUUIDSequence(text, inv, 3);
        if (!inv.empty()) text = inv;
    }
    out = text;
    return 0;
}

int ParseUUIDText(const std::string& text, std::uint8_t (&out)[16]) {
    if (text.size() != kUuidTextLen) return -1;
    std::uint8_t bytes[16];
    std::size_t n = 0;
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return -1;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return -1;
        if (high < 0) {
            high = v;
        } else {
            bytes[n++] = static_cast<std::uint8_t>(high << 4 | v);
            high = -1;
        }
    }
    std::memcpy(out, bytes, sizeof bytes);
    return 0;
}

}  // namespace lanthorn
