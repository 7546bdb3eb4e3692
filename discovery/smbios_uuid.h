// The machine's SMBIOS UUID as dmidecode reports it, normalised to lower
// case and, for SMBIOS 2.6+ read by dmidecode 2.10+, with the byte order of
// its first three groups turned back to the order the firmware stores.
#pragma once

#include <cstdint>
#include <string>

namespace lanthorn {

constexpr std::size_t kUuidTextLen = 36;

// 0 with the UUID text in `out`; -1 dmidecode failed; -2 temporary file;
// -3 a line of the wrong length; -4 a character that is no hex digit or '-'.
int QpGetUUIDInfo(std::string& out);

// `which` is "dmidecode" or "smbios". 0 with major/minor set; -1 unknown
// name; -2 non-zero exit; -3 killed by a signal; -4 file cannot be opened;
// -5 first line without a word; -6 empty output.
int DMIVersionGet(const char* which, int& major, int& minor);

// Reverses the two-character hex pairs within the first `groups` groups
// (1 to 5) of a 36-character UUID text. Out of range or short input: `dst`
// is left alone.
void InvertUUIDSequence(const std::string& src, std::string& dst, int groups);

// The 16 bytes of a UUID text, in the order its hex digits stand: exactly 36
// characters, '-' at offsets 8, 13, 18 and 23 and a hex digit of either case
// everywhere else. 0 with `out` filled; -1 with `out` left alone otherwise.
int ParseUUIDText(const std::string& text, std::uint8_t (&out)[16]);

}  // namespace lanthorn
