// Variable store operations on the legacy sysfs variable interface, single
// global variables, listings and class loaders.
#pragma once

#include "efi_types.h"
#include "store_io.h"

#include <string>
#include <vector>

namespace nvk {

extern const char* const EFIVARS_ROOT;  // "/sys/firmware/efi/vars"

// -d given on the command line.
extern bool g_debug;

efi_status_t read_variable(const char* dir_name, raw_var_t* rec);
efi_status_t write_variable(const char* path, const raw_var_t* rec);
efi_status_t create_variable(const raw_var_t* rec);
efi_status_t delete_variable(const raw_var_t* rec);
efi_status_t edit_variable(const raw_var_t* rec);
efi_status_t create_or_edit_variable(const raw_var_t* rec);

void make_gvar_path(char* dest, std::size_t size, const char* name);
void make_alt_gvar_path(char* dest, std::size_t size, const char* name);
efi_status_t read_gvar_by_name(raw_var_t* rec, const char* name);
efi_status_t read_alt_gvar_by_name(raw_var_t* rec, const char* name);
// *rec is allocated when empty; on failure it is freed and set empty.
efi_status_t load_globle_var(raw_var_t** rec, const char* name);
efi_status_t load_alt_globle_var(raw_var_t** rec, const char* name);
// First 16-bit word of a global variable's data, or -1.
int read_gvar2u16(const char* name);

using var_filter_t = bool (*)(const DirItem&);
bool select_all_var_names(const DirItem& d);
bool select_boot_var_names(const DirItem& d);
bool select_alt_boot_var_names(const DirItem& d);
bool select_driver_var_names(const DirItem& d);

// Sorted in byte order; the count, or a negative result on failure.
int read_var_names_by_path(const char* path, std::vector<std::string>& names, var_filter_t filter);
int read_var_names(std::vector<std::string>& names, var_filter_t filter);

efi_status_t read_vars(const std::vector<std::string>& names, list_head* list);
efi_status_t set_var_nums(const char* format, list_head* list);
efi_status_t load_boot_vars(list_head* list);
efi_status_t load_alt_boot_vars(list_head* list);
efi_status_t load_driver_vars(list_head* list);
efi_status_t load_other_vars(list_head* list);

void free_entry_list(list_head* list);
efi_status_t cpy_var_entry_t(var_entry_t** copy, const var_entry_t* entry);
var_entry_t* get_var_entry_by_order(list_head* list, std::uint16_t num);
efi_status_t del_var(var_entry_t* entry);
std::size_t list_count(const list_head* list);

// Allocation helpers; nullptr when memory runs out.
var_entry_t* alloc_entry();
raw_var_t* alloc_record();

}  // namespace nvk
