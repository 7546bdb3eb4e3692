// The root password: decoding the rep value and handing it to chpasswd.
#pragma once

#include "applier/repparse.h"
#include "applier/settings.h"

#include <cstddef>
#include <string>

// The fixed marker that the management server puts in front of the encoded
// password (8 characters, never "=").
constexpr std::size_t kMagicLen = 8;
extern const char MagicBox[kMagicLen + 1];
constexpr std::size_t kPlainSize = 256;       // decoded password buffer
constexpr std::size_t kPasswdLineMax = 255;   // password-file lines read in pieces

// The longest password a rep line carries: "rootpw=", the marker and two
// characters a byte within kRepLineMax, and within the stored value and the
// decoded buffer.
constexpr std::size_t kRootpwKeyLen = 7;   // "rootpw="
constexpr std::size_t kPasswdPlainMax = (kRepLineMax - kRootpwKeyLen - kMagicLen) / 2;
static_assert(kPasswdPlainMax < kPlainSize && kMagicLen + 2 * kPasswdPlainMax < kPasswdSize);

// The rep-file value of a password: the marker, then two characters a byte,
// each 0x40 with one half of the byte in its low four bits ("@" to "O"), as
// decryptPasswd reads them back.
std::string encodePasswd(const std::string& plain);

// Decodes gPasswd into plain (kPlainSize bytes, cleared by the caller):
// 0, or -1 when the marker is missing.
int decryptPasswd(char* plain);
void chgPasswd();
