/*
 * Builds the list of usable network interfaces from the text that "ip addr show" prints.
 * GetDeviceInfo runs the command and parseIpAddrShow walks its lines, keeping the current
 * interface in a Pending until the next header or the end of the output closes it. finishBlock
 * then appends a record, provided there is a valid Ethernet address and at least one accepted IPv4
 * address. Records are added to the caller's list, which is not cleared first.
 */
#include "nic_inventory.h"

#include "lanthorn_log.h"
#include "sysutil/spawn.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <netinet/in.h>
#include <new>

namespace lanthorn {

int QpChkIPv4(std::string& text, std::uint32_t* address) {
    struct in_addr a {};
    if (inet_aton(text.c_str(), &a) == 0) {
        LogWrite(LOG_LVL_WARNING, "QpGetNICInfo() QpChkIPv4 inet_aton is 0.\n");
        return -1;
    }
    if (a.s_addr == htonl(INADDR_LOOPBACK) || a.s_addr == INADDR_BROADCAST) {
        LogWrite(LOG_LVL_WARNING, "QpGetNICInfo() QpChkIPv4 useless IP.\n");
        return -2;
    }
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    text = buf;
    if (address) *address = a.s_addr;
    return 0;
}

// Returns 0 for a usable address, 101 for null, 102 for a wrong length, 103 for a wrong character
// and 104 for all zeros.
int QpChkMacAddress(const char* text) {
    LogWrite(LOG_LVL_TRACE, "QpChkMacAddress() BEGIN.\n");
    int ret = 0;
    if (!text) {
        ret = 101;
    } else if (std::strlen(text) != kMacTextLen) {
        ret = 102;
    } else {
        for (std::size_t i = 0; i < kMacTextLen; ++i) {
            // In "52:54:00:12:34:56" the indexes 2, 5, 8, 11 and 14 must be colons and the others
            // hex digits.
            bool sep = (i % 3) == 2;
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (sep ? c != ':' : !std::isxdigit(c)) {
                ret = 103;
                break;
            }
        }
        if (ret == 0 && std::strcmp(text, "00:00:00:00:00:00") == 0) ret = 104;
    }
    LogWrite(LOG_LVL_TRACE, "QpChkMacAddress() END (ret:%d)\n", ret);
    return ret;
}

namespace {

// Words of a line, separated by blanks, '/' or newline.
std::vector<std::string> words(std::string_view line, bool slashSeparates) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        bool sep = c == ' ' || c == '\t' || c == '\n' || c == '\r' || (slashSeparates && c == '/');
        if (sep) {
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has unspecified content, so it is cleared before the next word
            // is collected.
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// The interface name of a header line such as "2: eth0: <BROADCAST,...>".
// A name listed as "eth0@if7" (veth, vlan) is the interface "eth0".
std::string headerName(std::string_view line) {
    auto p = line.find(": ");
    if (p == std::string_view::npos) return {};
    auto q = line.find(": <", p + 2);
    if (q == std::string_view::npos) return {};
    std::string_view name = line.substr(p + 2, q - (p + 2));
    auto at = name.find('@');
    if (at != std::string_view::npos) name = name.substr(0, at);
    return std::string(name.substr(0, kDevNameMax));
}

// Gathers one interface while its lines are read; nothing reaches the list before finishBlock
// accepts it.
struct Pending {
    std::string name;
    std::string mac;
    std::vector<std::string> addrs;
};

int finishBlock(const Pending& p, NicList& list) {
    LogWrite(LOG_LVL_DEBUG, "into NAMEDESC:tIPCount=%d,tmpMACAddr=%s.\n",
             static_cast<int>(p.addrs.size()), p.mac.c_str());
    // An interface without a usable address is passed over without an error; -1 is kept for
    // running out of memory.
    if (p.addrs.empty() || p.mac.empty()) return 0;
    try {
        NAMEDESC rec;
        rec.devName = p.name.substr(0, kDevNameMax);
        rec.macAddr = p.mac.substr(0, kMacTextLen);
        rec.ipCount = static_cast<std::uint8_t>(p.addrs.size());
        for (std::size_t i = 0; i < p.addrs.size() && i < kMaxIpPerNic; ++i) rec.ipAddr[i] = p.addrs[i];
        list.push_back(std::move(rec));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    LogWrite(LOG_LVL_TRACE, "Valid MAC address:%s.\n", p.mac.c_str());
    return 0;
}

}  // namespace

int parseIpAddrShow(std::string_view output, NicList& list) {
    Pending cur;
    bool inBlock = false;

    auto header = [&](std::string_view line) {
        cur.name = headerName(line);
        if (!cur.name.empty()) LogWrite(LOG_LVL_TRACE, "Get the device name = %s.\n", cur.name.c_str());
    };

    std::size_t pos = 0;
    while (pos < output.size()) {
        // Lines of at most kIpLineMax characters; a longer one comes in pieces.
        std::size_t nl = output.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? output.size() : nl + 1;
        if (end - pos > kIpLineMax) end = pos + kIpLineMax;
        std::string_view line = output.substr(pos, end - pos);
        pos = end;

        if (inBlock) {
            if (line.find("inet ") != std::string_view::npos) {
                auto w = words(line, true);
                if (w.size() >= 2 && cur.addrs.size() < kMaxIpPerNic) {
                    std::string addr = w[1];
                    if (QpChkIPv4(addr, nullptr) == 0) cur.addrs.push_back(addr);
                }
                continue;
            }
            if (line.find(": ") == std::string_view::npos) continue;
            inBlock = false;
            // This line closes one interface and opens the next, so the old one must be stored
            // before cur is reset and the new name read.
            if (finishBlock(cur, list) != 0) return -1;
            cur = Pending{};
            header(line);
            continue;
        }

        if (line.find(": ") != std::string_view::npos) {
            header(line);
            continue;
        }
        // Here '/' must not separate, or "link/ether" would fall into two words and never match.
        // Loopback and other link types do not match either, so their address lines are ignored.
        auto w = words(line, false);
        if (w.size() >= 1 && w[0] == "link/ether") {
            std::string mac = w.size() >= 2 ? w[1] : std::string();
            if (QpChkMacAddress(mac.c_str()) != 0) {
                LogWrite(LOG_LVL_TRACE, "Invalid MAC address.\n");
                // Without a valid hardware address no block is opened, and the inet lines that
                // follow are ignored until another header and link line appear.
                continue;
            }
            cur.mac = mac;
            LogWrite(LOG_LVL_DEBUG, " MAC address=%s.\n", mac.c_str());
            cur.addrs.clear();
            LogWrite(LOG_LVL_DEBUG, "IP address get begin.\n");
            inBlock = true;
        }
    }
    // The last interface has no header after it, so it is stored here.
    if (inBlock && finishBlock(cur, list) != 0) return -1;
    return 0;
}

int GetDeviceInfo(NicList& list) {
    LogWrite(LOG_LVL_TRACE, "GetDeviceInfo Begin.\n");
    sysutil::SpawnOptions opts;
    opts.captureStdout = true;
    opts.discardStderr = true;
    sysutil::SpawnResult r = sysutil::run({"ip", "addr", "show"}, opts);
    // Only a command that cannot be started is reported here; one that prints nothing gives 0 and
    // adds no records.
    if (!r.started) {
        LogWrite(LOG_LVL_ERROR, "GetDeviceInfo:popen() failed,(err=%d)\n", r.errorNo);
        return -1;
    }
    return parseIpAddrShow(r.out, list);
}

}  // namespace lanthorn
