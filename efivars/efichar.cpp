/*
 * Converts variable names between 16-bit units and 8-bit text, turns GUIDs into text and back, and
 * sorts names into classes by prefix. The record functions build on the plain converters: a name
 * is narrowed first, then the GUID text is joined to it, and the directory form is derived from
 * that. The class tests look only at the start of the text, so they accept a bare name as well as
 * a full directory name. Nothing here keeps state; results go to the caller's buffer or a returned
 * string.
 */
#include "efichar.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace nvk {

// The first three GUID fields are stored low byte first, so the bytes 61 df e4 8b appear in text
// as 8be4df61.
const efi_guid_t EFI_GLOBAL_GUID = {{0x61, 0xdf, 0xe4, 0x8b, 0xca, 0x93, 0xd2, 0x11,
                                     0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c}};
const efi_guid_t ALT_BOOT_GUID = {{0x0a, 0xf2, 0x65, 0xd6, 0xb7, 0xf2, 0x5e, 0x48,
                                   0xa3, 0x21, 0x54, 0x2a, 0x19, 0x6f, 0x40, 0xc7}};

// A negative max means no limit, so the text must then contain a zero unit. Null counts as empty.
std::size_t efichar_strlen(const efi_char16_t* units, long max) {
    if (!units) return 0;
    std::size_t n = 0;
    while (units[n] != 0 && (max < 0 || static_cast<long>(n) < max)) ++n;
    return n;
}

// Counts bytes with the terminator: "Boot" gives (4 + 1) * 2 = 10, and null gives 2.
std::size_t efichar_strsize(const efi_char16_t* units) { return (efichar_strlen(units, -1) + 1) * 2; }

std::size_t efichar_to_char(char* dest, const efi_char16_t* units, std::size_t size) {
    if (!dest || size == 0) return 0;
    std::size_t n = 0;
    if (units)
        while (n + 1 < size && units[n] != 0) {
            dest[n] = static_cast<char>(units[n] & 0xff);
            ++n;
        }
    dest[n] = '\0';
    return n;
}

// size is in bytes, not units: a 1024-byte name field takes at most 511 characters and the zero
// unit.
std::size_t efichar_from_char(efi_char16_t* units, const char* text, std::size_t size) {
    if (!units || size < 2) return 0;
    std::size_t n = 0;
    if (text)
        while (n + 1 < size / 2 && text[n] != '\0') {
            // Byte 0xE9 becomes unit 0xFFE9; efichar_to_char keeps the low byte and so gives 0xE9
            // back.
            units[n] = static_cast<efi_char16_t>(static_cast<signed char>(text[n]));
            ++n;
        }
    units[n] = 0;
    return n;
}

void efi_guid_unparse(const efi_guid_t* g, char* dest) {
    const std::uint8_t* b = g->b;
    std::snprintf(dest, GUID_TEXT_LEN + 1, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                  b[15]);
}

bool efi_guid_parse(const char* text, efi_guid_t* g) {
    // Maps each hex pair, in text order, to its byte index. It must mirror the argument order in
    // efi_guid_unparse.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // Only a minimum length is required; text after the first 36 characters is ignored.
    if (!text || std::strlen(text) < GUID_TEXT_LEN) return false;
    int k = 0;
    for (std::size_t i = 0; i < GUID_TEXT_LEN;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
            ++i;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        char hex[3] = {text[i], text[i + 1], 0};
        g->b[order[k++]] = static_cast<std::uint8_t>(std::strtoul(hex, nullptr, 16));
        i += 2;
    }
    return true;
}

std::string var_name_text(const raw_var_t* rec) {
    char buf[NUM_NAME_TEXT_LIMIT];
    efichar_to_char(buf, rec->VariableName, sizeof buf);
    return buf;
}

std::string variable_to_name(const raw_var_t* rec) {
    // VariableName has 512 units, so the 4096 limit never cuts it.
    char buf[VAR_NAME_TEXT_LIMIT];
    efichar_to_char(buf, rec->VariableName, sizeof buf);
    char guid[GUID_TEXT_LEN + 1];
    efi_guid_unparse(&rec->VendorGuid, guid);
    std::string out(buf);
    out += '-';
    out += guid;
    return out;
}

std::string variable_dir_name(const raw_var_t* rec) {
    std::string d = variable_to_name(rec);
    for (char& c : d)
        if (c == '/') c = '!';
    return d;
}

void set_var_name(raw_var_t* rec, const char* text) {
    // Clearing the whole array keeps the units after the terminator zero, which matters where
    // names are compared over the full field.
    std::memset(rec->VariableName, 0, sizeof rec->VariableName);
    efichar_from_char(rec->VariableName, text, sizeof rec->VariableName);
}

namespace {
// Text after the four digits is ignored, so "Boot0001-8be4df61..." matches too. On a short name
// the NUL fails the digit test and ends the loop in time.
bool prefix_hex4(const char* name, const char* prefix) {
    if (!name) return false;
    std::size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[n + i]))) return false;
    return true;
}
bool starts(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }
}  // namespace

bool is_boot_var(const char* name) { return prefix_hex4(name, "Boot"); }
bool is_alt_boot_var(const char* name) { return prefix_hex4(name, "AltBoot"); }
bool is_driver_var(const char* name) { return prefix_hex4(name, "Driver"); }
bool is_key_var(const char* name) { return prefix_hex4(name, "Key"); }

// Key variables and names such as "BootNext" count as other. The exclusions are prefixes, so
// "BootOrder-<guid>" is excluded as well.
bool is_other_var(const char* name) {
    if (!name) return false;
    if (is_boot_var(name) || is_alt_boot_var(name) || is_driver_var(name)) return false;
    if (name[0] == '.') return false;
    for (const char* p : {"del_var", "new_var", "BootOrder", "AltBootOrder", "DriverOrder", "BootCurrent"})
        if (starts(name, p)) return false;
    return true;
}

// Cuts at the first dash even if it belongs to the name: "My-Var-<guid>" gives "My".
std::string dir_name_part(const char* dir_name) {
    if (!dir_name) return {};
    const char* dash = std::strchr(dir_name, '-');
    return dash ? std::string(dir_name, static_cast<std::size_t>(dash - dir_name)) : std::string(dir_name);
}

}  // namespace nvk
