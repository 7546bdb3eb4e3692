#include "common/ubuntuif.h"

#include "sysutil/atomicfile.h"
#include "sysutil/linereader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

const char* const ethStanzas[kEthStanzaCount] = {"auto", "allow-hotplug", "allow-auto", "iface",
                                                 "mapping", "allow-", "source"};
const char* const ethDelLine[kEthDelLineCount] = {"gateway", "dns-nameservers"};
const char* const ethSepUbuntu = " \t\n";

std::vector<std::string> ubuntuWords(const std::string& line) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t b = line.find_first_not_of(ethSepUbuntu, pos);
        if (b == std::string::npos) break;
        std::size_t e = line.find_first_of(ethSepUbuntu, b);
        out.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) break;
        pos = e;
    }
    return out;
}

namespace {


bool startsWith(const std::string& word, const char* prefix) {
    return word.compare(0, std::strlen(prefix), prefix) == 0;
}

// The stanza keyword a first word begins with, or nullptr.
const char* stanzaKeyword(const std::string& first) {
    for (const char* k : ethStanzas)
        if (startsWith(first, k)) return k;
    return nullptr;
}

// The interface itself, or one of its aliases ("eth0:1" for eth0).
bool namesListed(const std::string& word, int count, const NicInfo* list) {
    for (int i = 0; i < count && list[i].name[0]; ++i) {
        const std::size_t n = strnlen(list[i].name, sizeof list[i].name);
        if (word.compare(0, std::string::npos, list[i].name, n) == 0) return true;
        if (word.size() > n + 1 && word.compare(0, n, list[i].name, n) == 0 && word[n] == ':') return true;
    }
    return false;
}

// A copy pass from src to dst: `edit` sees every piece of src and appends
// what it keeps to the output; a non-zero result from it stops the pass and
// leaves dst untouched.
template <typename Edit>
int copyPass(const char* src, const char* dst, Edit edit) {
    std::FILE* in = std::fopen(src, "re");
    if (!in) return kUbuntuNoSource;
    sysutil::AtomicFile out(dst);
    if (!out.ok()) {
        std::fclose(in);
        return kUbuntuNoDest;
    }
    sysutil::LineReader rd(in, kUbuntuLineMax);
    std::string piece, text;
    int ret = kUbuntuEditOk;
    while (ret == kUbuntuEditOk && rd.next(piece)) ret = edit(piece, text);
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    if (ret != kUbuntuEditOk) return ret;
    if (readError) return kUbuntuNoSource;
    if (!out.write(text) || !out.commit()) return kUbuntuNoDest;
    return kUbuntuEditOk;
}

}  // namespace

int delNetwork_Ubuntu(const char* src, const char* dst, int count, const NicInfo* list) {
    bool inRemoved = false;
    return copyPass(src, dst, [&](const std::string& piece, std::string& out) {
        const std::vector<std::string> w = ubuntuWords(piece);
        if (w.empty()) {
            out += piece;
            return kUbuntuEditOk;
        }
        const char* key = stanzaKeyword(w[0]);
        if (!key) {
            if (!inRemoved) out += piece;
            return kUbuntuEditOk;
        }
        inRemoved = false;
        const std::string k = key;
        if (k == "auto" || k == "allow-hotplug" || k == "allow-auto") {
            std::string kept = w[0];
            bool any = false, allListed = true;
            for (std::size_t i = 1; i < w.size(); ++i) {
                if (namesListed(w[i], count, list)) {
                    any = true;
                } else {
                    kept += " " + w[i];
                    allListed = false;
                }
            }
            if (!any)
                out += piece;
            else if (!allListed)
                out += kept + "\n";
        } else if (k == "iface") {
            if (w.size() > 1 && namesListed(w[1], count, list))
                inRemoved = true;
            else
                out += piece;
        } else if (k == "mapping" || k == "allow-") {
            if (namesListed(w.back(), count, list)) return kUbuntuMapping;
            out += piece;
        } else {
            return kUbuntuSourceLine;
        }
        return kUbuntuEditOk;
    });
}

int DelOtherNetwork_Ubuntu(const char* src, const char* dst) {
    return copyPass(src, dst, [](const std::string& piece, std::string& out) {
        const std::vector<std::string> w = ubuntuWords(piece);
        if (!w.empty())
            for (const char* d : ethDelLine)
                if (startsWith(w[0], d)) return kUbuntuEditOk;
        out += piece;
        return kUbuntuEditOk;
    });
}

int DelSpaceLine_Ubuntu(const char* src, const char* dst) {
    bool lastBlank = false;
    return copyPass(src, dst, [&](const std::string& piece, std::string& out) {
        const bool blank = ubuntuWords(piece).empty();
        if (!blank || !lastBlank) out += piece;
        lastBlank = blank;
        return kUbuntuEditOk;
    });
}

int chkNetworkAuto_Ubuntu(const char* path, int count, const NicInfo* list, NicInfo* out) {
    for (int i = 0; i < count; ++i) out[i] = NicInfo {};
    std::vector<bool> marked(count > 0 ? count : 0, false);
    std::FILE* in = std::fopen(path, "re");
    if (!in) return -1;
    sysutil::LineReader rd(in, kUbuntuLineMax);
    std::string piece;
    while (rd.next(piece)) {
        const std::vector<std::string> w = ubuntuWords(piece);
        if (w.empty() || (w[0] != "auto" && w[0] != "allow-hotplug" && w[0] != "allow-auto")) continue;
        for (int i = 0; i < count && list[i].name[0]; ++i)
            for (std::size_t j = 1; j < w.size(); ++j)
                if (w[j].compare(0, std::string::npos, list[i].name, strnlen(list[i].name, sizeof list[i].name)) == 0)
                    marked[i] = true;
    }
    std::fclose(in);
    int n = 0;
    for (int i = 0; i < count && list[i].name[0]; ++i)
        if (marked[i]) out[n++] = list[i];
    return 0;
}

int AddDhcpNetwork_Ubuntu(const char* path, int count, const NicInfo* list) {
    std::string text;
    for (int i = 0; i < count && list[i].name[0]; ++i) {
        const std::string name(list[i].name, strnlen(list[i].name, sizeof list[i].name));
        text += "\nauto " + name + "\niface " + name + " inet dhcp\n\n";
    }
    std::FILE* f = std::fopen(path, "ae");
    if (!f) return -1;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok ? 0 : -1;
}
