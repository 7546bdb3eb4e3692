// Load options, device-path text and the -d listings.
#pragma once

#include "efi_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nvk {

constexpr std::size_t PATH_TEXT_SIZE = 1024;   // text buffer of one rendered entry
constexpr std::size_t FILE_NODE_MAX_CHARS = 79;
constexpr std::size_t DEVPATH_NODE_HEADER = 4;

// The parts of an EFI_LOAD_OPTION held in a record's Data, all bounded by
// the 1024-byte Data area and by DataSize.
struct load_option_view {
    std::uint32_t attributes = 0;
    std::uint16_t file_path_list_length = 0;
    std::string description;
    std::size_t desc_size = 0;   // bytes of Description with its terminator
    std::size_t path_off = 0;    // offset of FilePathList in Data
    std::size_t path_len = 0;    // FilePathListLength cut to the bytes present
    std::size_t opt_off = 0;
    std::size_t opt_len = 0;     // OptionalData bytes (0 when none)
};

load_option_view parse_load_option(const raw_var_t* rec);
// Start of FilePathList in the record's Data.
const std::uint8_t* load_option_path(const raw_var_t* rec);

// Renders the nodes within `length` bytes of `path` into dest (size bytes,
// always NUL-terminated); returns the number of characters written.
std::size_t unparse_path(char* dest, std::size_t size, const std::uint8_t* path, std::size_t length);
std::size_t unparse_raw(char* dest, std::size_t size, const std::uint8_t* bytes, std::size_t n);
std::size_t unparse_raw_text(char* dest, std::size_t size, const std::uint8_t* bytes, std::size_t n);
void dump_raw_data(const std::uint8_t* bytes, std::size_t n);

void show_boot_driver_list(const char* title, list_head* list);
void show_boot_driver_order(const char* title, const raw_var_t* order);

}  // namespace nvk
