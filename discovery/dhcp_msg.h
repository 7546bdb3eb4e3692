// The discovery request (a 548-byte DHCP-shaped message with vendor options)
// and the parser for the option area of a reply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lanthorn {

constexpr std::size_t kDhcpMsgLen = 548;
constexpr std::size_t kOptionAreaOffset = 240;
constexpr std::size_t kOptionAreaLen = kDhcpMsgLen - kOptionAreaOffset;  // 308
constexpr std::size_t kChaddrOffset = 28;
constexpr std::size_t kPortListLen = 34;
constexpr std::size_t kServerTextMax = 32;

constexpr int kModeDiscover = 0;    // broadcast request to port 67
constexpr int kModeUnicast = 100;   // unicast request to port 4011

constexpr std::uint8_t kOptPad = 0;
constexpr std::uint8_t kOptEnd = 255;
constexpr std::uint8_t kOptMsgType = 53;
constexpr std::uint8_t kOptServerId = 54;
constexpr std::uint8_t kOptVendorClass = 60;
constexpr std::uint8_t kOptPortList = 128;

constexpr std::uint8_t kMsgDiscover = 1;
constexpr std::uint8_t kMsgOffer = 2;
constexpr std::uint8_t kMsgUnicastRequest = 103;
constexpr std::uint8_t kMsgIdentification = 104;

using DhcpMessage = std::array<std::uint8_t, kDhcpMsgLen>;

// Fills `msg` (zeroed first) for `mode` 0 or 100 from the sender's MAC, its
// dotted IPv4 address and the packed 16-byte UUID. Returns 0.
int buildDhcpHeaderDhcpDiscover(int mode, const std::uint8_t clientHwAddr[6], const char* ifAddr,
                                const std::uint8_t shortUuid[16], DhcpMessage& msg);

// Parsed options of one reply, indexed by option code. Each filled slot holds
// the complete entry: code, length, value.
class OptionTable {
public:
    // Empties the table, then parses `size` bytes at `area`.
    void ResolveOptionData(const std::uint8_t* area, std::size_t size);
    // n copied (value length); -n when n > max (nothing copied); 0 when absent.
    int GetOption(int code, std::uint8_t* dst, std::size_t max) const;
    void clear();
    bool has(int code) const { return code >= 0 && code < 256 && !m_pucOpts[code].empty(); }

private:
    // 0 when an option starts at `pos`; -1 at END or when `pos` reaches `size`.
    static int GetNextOption(const std::uint8_t* area, std::size_t& pos, std::size_t size);
    void StoreOption(const std::uint8_t* area, std::size_t pos, std::size_t entryLen);

    std::array<std::vector<std::uint8_t>, 256> m_pucOpts;
};

// Port word `index` of the 34-byte port list (least significant byte first).
std::uint16_t portWord(const std::array<std::uint8_t, kPortListLen>& ports, std::size_t index);

}  // namespace lanthorn
