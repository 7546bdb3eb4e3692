// The root password: decoding the rep value and handing it to chpasswd.
#pragma once

#include <cstddef>

// The fixed marker that the management server puts in front of the encoded
// password (8 characters, never "=").
constexpr std::size_t kMagicLen = 8;
extern const char MagicBox[kMagicLen + 1];
constexpr std::size_t kPlainSize = 256;       // decoded password buffer
constexpr std::size_t kPasswdLineMax = 255;   // password-file lines read in pieces

// Decodes gPasswd into plain (kPlainSize bytes, cleared by the caller):
// 0, or -1 when the marker is missing.
int decryptPasswd(char* plain);
void chgPasswd();
