// The hardware address of a NIC and its two text forms.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace bootenv {

using MacAddr = std::array<std::uint8_t, 6>;

// Asks the kernel for the NIC's hardware address through a UDP socket.
// False (and all zeros) when it cannot be read.
bool readMac(const std::string& nic, MacAddr& mac);

// "52-54-00-0a-0b-0c"
std::string macDashed(const MacAddr& mac);
// "5254000a0b0c"
std::string macPlain(const MacAddr& mac);

}  // namespace bootenv
