#include "common/kvreader.h"

#include "sysutil/linereader.h"

std::string stripBlanks(const std::string& s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool splitKeyValue(const std::string& line, std::string& key, std::string& value, const KeyValueRules& rules) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::size_t nl = line.find('\n', eq + 1);
    std::string k = line.substr(0, eq);
    std::string v = line.substr(eq + 1, nl == std::string::npos ? std::string::npos : nl - eq - 1);
    if (rules.trimBlanks) {
        k = stripBlanks(k);
        v = stripBlanks(v);
    }
    if (rules.valueRequired && v.empty()) return false;
    key = std::move(k);
    value = std::move(v);
    return true;
}

bool readKeyValues(std::FILE* stream, std::size_t limit, const KeyValueRules& rules,
                   const std::function<bool(const KeyValueEntry&)>& entry) {
    sysutil::LineReader rd(stream, limit);
    std::string piece;
    bool continued = false;   // the piece goes on a line begun by the one before
    KeyValueEntry e;
    while (rd.next(piece)) {
        e.newline = !piece.empty() && piece.back() == '\n';
        const bool carriesOn = continued;
        continued = !e.newline;
        if (rules.firstPieceOnly && carriesOn) continue;
        if (!splitKeyValue(piece, e.key, e.value, rules)) continue;
        if (!entry(e)) break;
    }
    return !std::ferror(stream);
}

bool readKeyValueFile(const std::string& path, std::size_t limit, const KeyValueRules& rules,
                      const std::function<bool(const KeyValueEntry&)>& entry) {
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    bool ok = readKeyValues(f, limit, rules, entry);
    std::fclose(f);
    return ok;
}
