#include "cleaner/keyvalue.h"

#include "sysutil/linereader.h"

#include <cstdio>
#include <string>
#include <strings.h>

bool readLines(const std::string& path, std::size_t limit, std::vector<std::string>& lines) {
    lines.clear();
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    sysutil::LineReader rd(f, limit);
    std::string line;
    while (rd.next(line)) {
        sysutil::chomp(line);
        lines.push_back(line);
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool splitRaw(const std::string& line, std::string& key, std::string& value) {
    return splitKeyValue(line, key, value, kIfcfgRules);
}

bool splitTrimmed(const std::string& line, std::string& key, std::string& value) {
    return splitKeyValue(line, key, value, kKeyfileRules);
}

bool sameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool isWordOrQuoted(const std::string& value, const char* word) {
    return sameText(value, word) || sameText(value, ("'" + std::string(word) + "'").c_str());
}
