// The lists and order records of one restore run.
#pragma once

#include "efi_types.h"

namespace nvk {

extern list_head boot_entry_list, alt_boot_entry_list, driver_entry_list, other_entry_list;
extern raw_var_t *boot_order_var, *alt_boot_order_var, *driver_order_var;

extern list_head bak_boot_entry_list, bak_alt_boot_entry_list, bak_driver_entry_list, bak_other_entry_list;
extern raw_var_t *bak_boot_order_var, *bak_alt_boot_order_var, *bak_driver_order_var;

extern list_head img_boot_entry_list, img_alt_boot_entry_list, img_driver_entry_list, img_other_entry_list;
extern raw_var_t *img_boot_order_var, *img_alt_boot_order_var, *img_driver_order_var;

extern list_head boot_status_list, alt_boot_status_list, driver_status_list;

extern int boot_cur_num;
extern int pxe_boot_idx;
extern bool get_pxe_boot_idx_flg;

// Empties every list, frees every order record, resets the counters.
void free_run_state();

}  // namespace nvk
