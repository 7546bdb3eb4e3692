#include "applier/repparse.h"

#include "applier/repkeys.h"
#include "applier/settings.h"
#include "sysutil/linereader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// strtok on a string: skips leading delimiters from pos, returns the token up
// to the next delimiter and moves pos past that delimiter.
bool nextToken(const std::string& s, std::size_t& pos, const char* delims, std::string& tok) {
    std::size_t b = s.find_first_not_of(delims, pos);
    if (b == std::string::npos) {
        pos = s.size();
        return false;
    }
    std::size_t e = s.find_first_of(delims, b);
    if (e == std::string::npos) {
        tok = s.substr(b);
        pos = s.size();
    } else {
        tok = s.substr(b, e - b);
        pos = e + 1;
    }
    return true;
}

enum class Limit { AtMost, First };

// Stores a value into a field of `size` bytes: a value longer than the field
// allows is refused ("at most") or cut ("the first").
bool store(char* field, std::size_t size, const std::string& value, Limit limit, RepLineInfo* info) {
    if (info) {
        info->limit = size - 1;
        info->cut = value.size() > size - 1 && limit == Limit::First;
    }
    if (value.size() > size - 1 && limit == Limit::AtMost) return false;
    std::snprintf(field, size, "%.*s", static_cast<int>(size - 1), value.c_str());
    return true;
}

// Rule A: items into the slots until the first empty one; rule B: an empty
// item keeps its slot so that later items stay aligned. An item longer than
// its slot refuses the whole line.
template <std::size_t N>
bool storeList(char (&slots)[kMltSlots][N], const std::string& value, bool keepAligned, RepLineInfo* info) {
    std::vector<std::string> items = splitRepItems(value);
    if (info) info->limit = N - 1;
    for (int i = 0; i < kMltSlots && i < static_cast<int>(items.size()); ++i) {
        if (items[i].empty() && !keepAligned) break;
        if (items[i].size() > N - 1) return false;
    }
    for (int i = 0; i < kMltSlots && i < static_cast<int>(items.size()); ++i) {
        if (items[i].empty()) {
            if (keepAligned) continue;
            break;
        }
        std::snprintf(slots[i], N, "%s", items[i].c_str());
        if (info) info->slots.push_back(i);
    }
    return true;
}


RepLine stored(bool ok, RepLineInfo* info) {
    if (!ok && info) info->skip = RepSkip::TooLong;
    return ok ? RepLine::Stored : RepLine::Skipped;
}

}  // namespace

std::vector<std::string> splitRepItems(const std::string& value) {
    std::vector<std::string> items;
    std::size_t pos = 0;
    while (true) {
        std::size_t comma = value.find(',', pos);
        items.push_back(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return items;
}

std::string repLineKey(const std::string& line) {
    std::size_t pos = 0;
    std::string key;
    nextToken(line, pos, "=[]", key);
    return key;
}

RepLine parseRepLine(const std::string& line, std::string& extra, RepLineInfo* info) {
    RepLineInfo none;
    RepLineInfo* in = info;
    if (in) *in = none;
    auto skip = [in](RepSkip why) {
        if (in) in->skip = why;
        return RepLine::Skipped;
    };
    std::size_t pos = 0;
    std::string key, indexText, value;
    if (!nextToken(line, pos, "=[]", key)) return skip(RepSkip::NoKey);
    if (in) in->key = key;
    const RepKey* known = findRepKey(key);

    if (known && !known->indexed) {
        if (!nextToken(line, pos, "=\n", value)) return skip(RepSkip::NoValue);
        if (in) in->value = value;
        if (key == "timezone") {
            extra = value.substr(0, kTimezoneMax);
            if (in) {
                in->limit = kTimezoneMax;
                in->cut = value.size() > kTimezoneMax;
            }
            return RepLine::Timezone;
        }
        if (key == "rootpw") return stored(store(gPasswd, sizeof gPasswd, value, Limit::AtMost, in), in);
        if (key == "compname") return stored(store(gCompname, sizeof gCompname, value, Limit::AtMost, in), in);
        char* dns = key == "dns1" ? gDns1 : key == "dns2" ? gDns2 : gDns3;
        if (!store(dns, kDnsSize, value, Limit::AtMost, in)) return stored(false, in);
        gDNSFlag = 1;
        return RepLine::Stored;
    }
    if (!known) return skip(RepSkip::UnknownKey);
    if (in) in->indexed = true;

    if (!nextToken(line, pos, "[]", indexText)) return skip(RepSkip::NoIndex);
    // Read as a long: a number too big for an int must not wrap round into
    // an accepted index (an unreadable number still counts as 0).
    long index = std::strtol(indexText.c_str(), nullptr, 10);
    if (in) {
        in->indexText = indexText;
        in->index = index;
    }
    if (!nextToken(line, pos, "=\n", value)) return skip(RepSkip::NoValue);
    if (in) in->value = value;

    if (key == "cmd") {
        if (index > kRepCmdIndexMax) return skip(RepSkip::IndexRange);
        std::size_t close = line.find(']');
        if (close == std::string::npos) return skip(RepSkip::NoIndex);
        std::string cmd = line.substr(close + 1);
        if (!cmd.empty()) cmd.erase(0, 1);  // the "="
        if (!cmd.empty() && cmd.back() == '\n') cmd.pop_back();
        if (cmd.empty()) return skip(RepSkip::EmptyCommand);
        if (cmd.find('\0') != std::string::npos) return skip(RepSkip::NulInCommand);
        extra = cmd;
        return RepLine::Command;
    }
    if (index < 0 || index >= kRepEntries) return skip(RepSkip::IndexRange);
    InterfaceSettings& e = gIf[index];

    if (key == "hostname") return stored(store(e.hostname, sizeof e.hostname, value, Limit::AtMost, in), in);
    if (key == "dhcp") {
        std::snprintf(e.bootproto, sizeof e.bootproto, "%s", std::strtol(value.c_str(), nullptr, 10) == 1 ? "static" : "dhcp");
        return RepLine::Stored;
    }
    if (key == "ipaddr") return stored(store(e.ipaddr, sizeof e.ipaddr, value, Limit::AtMost, in), in);
    if (key == "mask") return stored(store(e.mask, sizeof e.mask, value, Limit::AtMost, in), in);
    if (key == "gateway") return stored(store(e.gateway, sizeof e.gateway, value, Limit::First, in), in);
    if (key == "macaddr_nic")
        return stored(store(e.macaddr_nic, sizeof e.macaddr_nic, value, Limit::AtMost, in), in);
    if (key == "ipaddr_mlt") return stored(storeList(e.ipaddr_mlt, value, false, in), in);
    if (key == "mask_mlt") return stored(storeList(e.mask_mlt, value, false, in), in);
    if (key == "gateway_mlt") return stored(storeList(e.gateway_mlt, value, true, in), in);
    if (key == "dhcp_ipv6") {
        long mode = std::strtol(value.c_str(), nullptr, 10);
        std::snprintf(e.dhcp_ipv6, sizeof e.dhcp_ipv6, "%s",
                      mode == 1 ? "static" : mode == 0 ? "dhcp" : "radvd");
        // A counter that saturates: 256 lines must not read as "no IPv6".
        if (configure_ipv6 < 255) ++configure_ipv6;
        return RepLine::Stored;
    }
    if (key == "ipaddr_ipv6")
        return stored(store(e.ipaddr_ipv6, sizeof e.ipaddr_ipv6, value, Limit::AtMost, in), in);
    if (key == "prefix_ipv6")
        return stored(store(e.prefix_ipv6, sizeof e.prefix_ipv6, value, Limit::First, in), in);
    if (key == "gateway_ipv6")
        return stored(store(e.gateway_ipv6, sizeof e.gateway_ipv6, value, Limit::First, in), in);
    if (key == "ipaddr_mlt_ipv6") return stored(storeList(e.ipaddr_mlt_ipv6, value, false, in), in);
    if (key == "prefix_mlt_ipv6") return stored(storeList(e.prefix_mlt_ipv6, value, false, in), in);
    if (key == "dns_ipv6") {
        store(e.dns_ipv6, sizeof e.dns_ipv6, value, Limit::First, in);
        gDNSV6Flag = 1;
        return RepLine::Stored;
    }
    return skip(RepSkip::UnknownKey);
}

void parseRepStream(std::FILE* f, RepLineHandler& handler) {
    sysutil::BoundedLineReader rd(f, kRepLineMax);
    std::string line, extra;
    RepLineInfo info;
    for (;;) {
        const auto got = rd.next(line);
        if (got == sysutil::BoundedLineReader::Result::End) break;
        if (got == sysutil::BoundedLineReader::Result::TooLong) {
            handler.tooLong(rd.lineNumber(), line);
            continue;
        }
        const RepLine r = parseRepLine(line, extra, &info);
        handler.parsed(rd.lineNumber(), line, r, extra, info);
    }
}
