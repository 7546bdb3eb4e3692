/*
 * Splits key=value lines for a callback and supplies helpers to number, store and expand what it
 * receives. One limit of 127 characters runs through them: a longer value ends the reading,
 * cfgStore cuts at it, and expansion works inside the same fixed field.
 */
#include "common/cfgfile.h"

#include "common/textutil.h"
#include "sysutil/linereader.h"

#include <cstdlib>
#include <cstring>

static_assert(kCfgValueSize == kReplaceBufSize, "expanded values are edited in place");

bool readCfgEntries(std::FILE* stream,
                    const std::function<void(const std::string&, const std::string&)>& entry) {
    sysutil::LineReader reader(stream, kCfgLineMax);
    std::string line;
    while (reader.next(line)) {
        sysutil::chomp(line);
        // "==a=b=c" gives key "a" and value "b=c".
        std::size_t start = line.find_first_not_of('=');
        if (start == std::string::npos) continue;
        std::size_t eq = line.find('=', start);
        if (eq == std::string::npos) continue;
        std::string key = line.substr(start, eq - start);
        std::string value = line.substr(eq + 1);
        if (value.empty()) continue;
        if (value.size() > kCfgValueMax) return false;
        entry(key, value);
    }
    return true;
}

int cfgMessageNumber(const std::string& key, const char* prefix, int slots) {
    std::size_t pl = std::strlen(prefix);
    if (key.size() <= pl || key.compare(0, pl, prefix) != 0) return -1;
    std::string digits = key.substr(pl);
    // Refusing a leading zero keeps "info07" and "info7" from both naming slot 7.
    if (digits.size() > 2 || (digits.size() > 1 && digits[0] == '0')) return -1;
    for (char c : digits)
        if (c < '0' || c > '9') return -1;
    int n = std::atoi(digits.c_str());
    return n < slots ? n : -1;
}

void cfgStore(char* slot, const std::string& value) {
    std::size_t n = value.size() < kCfgValueMax ? value.size() : kCfgValueMax;
    std::memcpy(slot, value.data(), n);
    slot[n] = '\0';
}

bool cfgExpandHostDir(char* slot, const char* baseDir) {
    // Without a base directory the token stays in the field, and this still counts as success.
    if (!slot[0] || !baseDir || !baseDir[0]) return true;
    if (!std::strstr(slot, kHostDirToken)) return true;
    return replacestr(slot, kHostDirToken, baseDir) == 1;
}
