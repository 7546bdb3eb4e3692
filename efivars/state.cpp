/*
 * Defines the lists and order records that a restore run shares as globals: a plain, a bak_ and an
 * img_ set, plus status lists. Everything starts out empty, and free_run_state returns it all to
 * that state, so that another run can follow in the same process. The lists own their entries and
 * the pointers own their records.
 */
#include "state.h"

#include "store.h"

namespace nvk {

// A head linked to itself is an empty list, so no list_init call is needed before first use.
#define NVK_HEAD(name) list_head name = {&name, &name}
NVK_HEAD(boot_entry_list);
NVK_HEAD(alt_boot_entry_list);
NVK_HEAD(driver_entry_list);
NVK_HEAD(other_entry_list);
NVK_HEAD(bak_boot_entry_list);
NVK_HEAD(bak_alt_boot_entry_list);
NVK_HEAD(bak_driver_entry_list);
NVK_HEAD(bak_other_entry_list);
NVK_HEAD(img_boot_entry_list);
NVK_HEAD(img_alt_boot_entry_list);
NVK_HEAD(img_driver_entry_list);
NVK_HEAD(img_other_entry_list);
NVK_HEAD(boot_status_list);
NVK_HEAD(alt_boot_status_list);
NVK_HEAD(driver_status_list);
#undef NVK_HEAD

raw_var_t *boot_order_var, *alt_boot_order_var, *driver_order_var;
raw_var_t *bak_boot_order_var, *bak_alt_boot_order_var, *bak_driver_order_var;
raw_var_t *img_boot_order_var, *img_alt_boot_order_var, *img_driver_order_var;

int boot_cur_num = 0;
int pxe_boot_idx = 0;
bool get_pxe_boot_idx_flg = false;

void free_run_state() {
    for (list_head* l : {&boot_entry_list, &alt_boot_entry_list, &driver_entry_list, &other_entry_list,
                         &bak_boot_entry_list, &bak_alt_boot_entry_list, &bak_driver_entry_list, &bak_other_entry_list,
                         &img_boot_entry_list, &img_alt_boot_entry_list, &img_driver_entry_list, &img_other_entry_list,
                         &boot_status_list, &alt_boot_status_list, &driver_status_list})
        free_entry_list(l);
    for (raw_var_t** r : {&boot_order_var, &alt_boot_order_var, &driver_order_var, &bak_boot_order_var,
                          &bak_alt_boot_order_var, &bak_driver_order_var, &img_boot_order_var, &img_alt_boot_order_var,
                          &img_driver_order_var}) {
        // Records never loaded are null, which delete ignores; nulling the rest makes a second
        // call harmless.
        delete *r;
        *r = nullptr;
    }
    boot_cur_num = 0;
    pxe_boot_idx = 0;
    get_pxe_boot_idx_flg = false;
}

}  // namespace nvk
