// The image file: header, backup pass and loading for the restore pass.
#pragma once

#include "efi_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nvk {

constexpr std::size_t IMG_SIGNATURE_SIZE = 14;
constexpr std::size_t IMG_HEADER_SIZE = 20;
constexpr std::uint8_t IMG_FORMAT_VERSION = 1;
// Mode of a written image: it holds variables the kernel shows to root only.
constexpr unsigned IMG_FILE_MODE = 0600;

#pragma pack(push, 1)
struct NVKEEPER_DATA_HEADER {
    char signature[IMG_SIGNATURE_SIZE];
    std::uint8_t format_version;
    std::uint8_t reserved;
    std::int32_t data_size;
};
#pragma pack(pop)
static_assert(sizeof(NVKEEPER_DATA_HEADER) == IMG_HEADER_SIZE);

// The header template: "UEFINVRAM", version 1.
extern const NVKEEPER_DATA_HEADER SupportType;

// Backs up the listed variables (directory names, listing order) that the
// policy selects into the image at path. The image appears complete or not
// at all.
efi_status_t read_write_vars(const char* path, const std::vector<std::string>& dir_names);

// Validates the header of the open image; count receives the record count.
efi_status_t check_img_header(int fd, const char* path, std::size_t* count);

// Fills the image lists and order records; prints them with -d.
efi_status_t load_img_vars(const char* path);

}  // namespace nvk
