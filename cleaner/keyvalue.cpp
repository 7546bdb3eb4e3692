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
    std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq + 1 >= line.size()) return false;
    key = line.substr(0, eq);
    value = line.substr(eq + 1);
    return true;
}

namespace {

std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

bool splitTrimmed(const std::string& line, std::string& key, std::string& value) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = trimmed(line.substr(0, eq));
    value = trimmed(line.substr(eq + 1));
    return !value.empty();
}

bool sameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool isWordOrQuoted(const std::string& value, const char* word) {
    return sameText(value, word) || sameText(value, ("'" + std::string(word) + "'").c_str());
}
