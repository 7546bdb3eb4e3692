#include "dhcp_msg.h"

#include "lanthorn_log.h"

#include <arpa/inet.h>
#include <cstring>
#include <new>

namespace lanthorn {

namespace {
constexpr std::uint8_t kParamRequest[] = {1,  2,  3,  5,  6,   11,  12,  13,  15,  16,  17,  18,
                                          43, 54, 60, 67, 128, 129, 130, 131, 132, 133, 134, 135};
constexpr char kVendorClass[] = "ServIPReq";
constexpr char kBootIpTag[] = "BootIP";
constexpr std::size_t kVendorClassSpan = 32;  // option 60 value plus the PAD bytes after it
}  // namespace

int buildDhcpHeaderDhcpDiscover(int mode, const std::uint8_t clientHwAddr[6], const char* ifAddr,
                                const std::uint8_t shortUuid[16], DhcpMessage& msg) {
    msg.fill(0);
    std::uint8_t* m = msg.data();
    m[0] = 1;   // boot request
    m[1] = 1;   // Ethernet
    m[2] = 6;
    m[3] = 0;
    // xid 0; secs 10
    m[8] = 0;
    m[9] = 10;
    if (mode == kModeDiscover) m[10] = 0x80;  // broadcast flag
    struct in_addr a {};
    if (ifAddr && inet_aton(ifAddr, &a) != 0) std::memcpy(m + 12, &a.s_addr, 4);
    std::memcpy(m + kChaddrOffset, clientHwAddr, 6);
    m[236] = 99;
    m[237] = 130;
    m[238] = 83;
    m[239] = 99;

    std::size_t p = kOptionAreaOffset;
    m[p++] = kOptMsgType;
    m[p++] = 1;
    m[p++] = mode == kModeDiscover ? kMsgDiscover : kMsgUnicastRequest;

    m[p++] = 55;
    m[p++] = sizeof kParamRequest;
    std::memcpy(m + p, kParamRequest, sizeof kParamRequest);
    p += sizeof kParamRequest;

    m[p++] = 57;
    m[p++] = 2;
    m[p++] = 0x04;
    m[p++] = 0xEC;  // 1260

    m[p++] = 97;
    m[p++] = 17;
    m[p++] = 0;  // type
    std::memcpy(m + p, shortUuid, 16);
    p += 16;

    m[p++] = 93;
    m[p++] = 2;
    m[p++] = 0;
    m[p++] = 0;

    m[p++] = 94;
    m[p++] = 3;
    m[p++] = 1;
    m[p++] = 2;
    m[p++] = 1;

    m[p++] = kOptVendorClass;
    m[p++] = 9;
    std::memcpy(m + p, kVendorClass, 9);
    p += kVendorClassSpan;  // leaves 23 PAD bytes

    m[p++] = 43;
    m[p++] = 9;
    m[p++] = 128;
    m[p++] = 6;
    std::memcpy(m + p, kBootIpTag, 6);
    p += 6;
    m[p++] = 255;

    m[p] = kOptEnd;  // offset 346
    return 0;
}

void OptionTable::clear() {
    for (auto& slot : m_pucOpts) std::vector<std::uint8_t>().swap(slot);
}

int OptionTable::GetNextOption(const std::uint8_t* area, std::size_t& pos, std::size_t size) {
    while (pos < size && area[pos] == kOptPad) ++pos;
    if (pos >= size || area[pos] == kOptEnd) return -1;
    return 0;
}

void OptionTable::StoreOption(const std::uint8_t* area, std::size_t pos, std::size_t entryLen) {
    std::uint8_t code = area[pos];
    if (!m_pucOpts[code].empty()) return;  // the first occurrence wins
    try {
        m_pucOpts[code].assign(area + pos, area + pos + entryLen);
    } catch (const std::bad_alloc&) {
        LogWrite(LOG_LVL_WARNING, "StoreOption():m_pucOpts[%d] malloc failed.\n", code);
        std::vector<std::uint8_t>().swap(m_pucOpts[code]);
    }
}

void OptionTable::ResolveOptionData(const std::uint8_t* area, std::size_t size) {
    clear();
    if (!area) return;
    std::size_t pos = 0;
    while (GetNextOption(area, pos, size) == 0) {
        if (pos + 1 >= size) break;  // code in the last byte: no length inside the area
        std::size_t entryLen = static_cast<std::size_t>(area[pos + 1]) + 2;
        if (pos + entryLen < size) StoreOption(area, pos, entryLen);
        pos += entryLen;
    }
}

int OptionTable::GetOption(int code, std::uint8_t* dst, std::size_t max) const {
    if (code < 0 || code > 255) return 0;
    const auto& e = m_pucOpts[code];
    if (e.size() < 2) return 0;
    std::size_t n = e[1];
    if (n > max) return -static_cast<int>(n);
    if (n > 0 && dst) std::memcpy(dst, e.data() + 2, n);
    return static_cast<int>(n);
}

std::uint16_t portWord(const std::array<std::uint8_t, kPortListLen>& ports, std::size_t index) {
    if (2 * index + 1 >= ports.size()) return 0;
    return static_cast<std::uint16_t>(ports[2 * index] | (ports[2 * index + 1] << 8));
}

}  // namespace lanthorn
