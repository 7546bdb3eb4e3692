// UCS-2 name conversions, GUID text, directory names and name classes.
#pragma once

#include "efi_types.h"

#include <cstddef>
#include <string>

namespace nvk {

extern const efi_guid_t EFI_GLOBAL_GUID;   // 8be4df61-93ca-11d2-aa0d-00e098032b8c
extern const efi_guid_t ALT_BOOT_GUID;     // d665f20a-f2b7-485e-a321-542a196f40c7

constexpr std::size_t GUID_TEXT_LEN = 36;
constexpr std::size_t VAR_NAME_TEXT_LIMIT = 4096;  // limit of a directory name's name part
constexpr std::size_t NUM_NAME_TEXT_LIMIT = 1024;  // limit when numbering/classifying

std::size_t efichar_strlen(const efi_char16_t* units, long max);
std::size_t efichar_strsize(const efi_char16_t* units);
// Low byte of each unit, at most size - 1 of them, then NUL.
std::size_t efichar_to_char(char* dest, const efi_char16_t* units, std::size_t size);
// Each byte widened (as a signed value) to one unit, at most size/2 - 1, then a zero unit.
std::size_t efichar_from_char(efi_char16_t* units, const char* text, std::size_t size);

// dest receives 36 characters and a NUL.
void efi_guid_unparse(const efi_guid_t* guid, char* dest);
bool efi_guid_parse(const char* text, efi_guid_t* guid);

// "<Name>-<guid>"
std::string variable_to_name(const raw_var_t* rec);
// The directory the interface shows for a record: its directory name with
// every "/" turned into "!", as the kernel names it, so that no name from an
// image can lead a path out of the variable directory.
std::string variable_dir_name(const raw_var_t* rec);
// The name part of a record (limit 1024).
std::string var_name_text(const raw_var_t* rec);
// Sets VariableName from 8-bit text.
void set_var_name(raw_var_t* rec, const char* text);

bool is_boot_var(const char* name);
bool is_alt_boot_var(const char* name);
bool is_driver_var(const char* name);
bool is_key_var(const char* name);
bool is_other_var(const char* name);

// Text before the first "-" (the name part of a directory name).
std::string dir_name_part(const char* dir_name);

}  // namespace nvk
