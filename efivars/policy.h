// The backup-restore policy: the ini reader and the decisions taken from it.
#pragma once

#include "efi_types.h"
#include "store_io.h"

namespace nvk {

constexpr std::size_t INI_LINE_BUF = 512;       // a longer line is handled in pieces
constexpr std::size_t CONFIG_NAME_SIZE = 512;   // key text, NUL included
extern const char* const POLICY_SECTION;        // "EFI Global Variable"

struct config_item_t {
    char name[CONFIG_NAME_SIZE];
    int value;
    list_head list;
};

// The policy of this run.
extern list_head ini_config;

// 0 ok, 1 missing argument, 2 cannot open, 3 bad content, 4 out of memory.
int read_config(const char* path, const char* section, list_head* list);
int load_ini_config(const char* path);
int convert_value_to_bool(const char* text, int def);
void free_config_list(list_head* list);
void show_backuprestore_policy(const char* title, list_head* list);

// 0 no, 1 yes, 2 no key of its own (ask "Other"), 3 class pair disagrees.
int can_be_rst_by_name(const char* name);
int can_be_rst_boot();
int can_be_rst_alt_boot();
int can_be_rst_driver();

bool select_other_var_names(const DirItem& d);

}  // namespace nvk
