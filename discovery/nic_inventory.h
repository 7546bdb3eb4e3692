// The usable NICs of the machine: interfaces with a valid MAC address and at
// least one usable IPv4 address, as "ip addr show" lists them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace lanthorn {

constexpr std::size_t kDevNameMax = 31;     // characters of an interface name
constexpr std::size_t kMacTextLen = 17;     // "aa:bb:cc:dd:ee:ff"
constexpr std::size_t kMaxIpPerNic = 16;    // addresses kept per NIC
constexpr std::size_t kIpTextMax = 32;      // characters of a dotted address slot
constexpr std::size_t kIpLineMax = 255;     // line length read from "ip addr show"

// One candidate server of a NIC (dotted IPv4 text, at most kIpTextMax characters).
struct ServIPEntry {
    std::string ipAddr;
};

// One usable NIC.
struct NAMEDESC {
    std::string devName;
    std::string macAddr;
    std::uint8_t ipCount = 0;
    std::uint8_t sockCount = 0;
    std::array<std::string, kMaxIpPerNic> ipAddr;
    std::array<int, kMaxIpPerNic> sockFd;
    std::vector<ServIPEntry> servList;
    NAMEDESC() { sockFd.fill(-1); }
};

using NicList = std::list<NAMEDESC>;

// 0 usable (text rewritten in canonical form, address in network order);
// -1 not an address; -2 127.0.0.1 or 255.255.255.255.
int QpChkIPv4(std::string& text, std::uint32_t* address);

// 0 valid; 101 no text; 102 length other than 17; 103 bad character; 104 all zero.
int QpChkMacAddress(const char* text);

// Appends the NICs described by the output of "ip addr show" to `list`.
// 0, or -1 when a record cannot be allocated.
int parseIpAddrShow(std::string_view output, NicList& list);

// Runs "ip addr show" and appends the usable NICs; 0, or -1 when the command
// cannot be run.
int GetDeviceInfo(NicList& list);

}  // namespace lanthorn
