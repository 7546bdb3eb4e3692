// The restore engine: makes the machine's variables agree with an image,
// class by class as the policy allows, and rolls back on failure.
#pragma once

#include "efi_types.h"

namespace nvk {

efi_status_t rst_from_img(const char* path);
efi_status_t restore_boot();
efi_status_t restore_alt_boot();
efi_status_t restore_driver();
efi_status_t restore_other();
void rollback();

// Network boot entries: a MAC, IPv4, IPv6 or VLAN node in the device path.
bool is_except_dev(const raw_var_t* rec);
bool is_img_except_dev(const raw_var_t* rec);

var_entry_t* add_boot_driver_var(const var_entry_t* img, list_head* local, const char* format);
var_entry_t* add_boot_var(const var_entry_t* img, list_head* local);
var_entry_t* add_alt_boot_var(const var_entry_t* img, list_head* local);
var_entry_t* add_driver_var(const var_entry_t* img, list_head* local);
int find_free_var(list_head* list);

efi_status_t delete_nonexistent_boot_vars(list_head* local, list_head* image);
efi_status_t delete_nonexistent_driver_vars(list_head* local, list_head* image);

}  // namespace nvk
