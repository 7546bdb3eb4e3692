/*
 * Brings the machine's EFI variables to the state stored in an image, and goes back to a snapshot
 * when a restore step fails. restore_pass loads the current variables, takes the snapshot, loads
 * the image and then handles Boot, AltBoot, Driver and the rest in that order. Numbered entries
 * are matched by Data instead of by number, so an image entry may get another number here, and the
 * order records are built from the numbers really used. Handled marks on the entries carry the
 * progress from step to step. The lists and order records are shared globals, released at the end
 * of the run.
 */
#include "restore.h"

#include "devpath.h"
#include "efichar.h"
#include "image.h"
#include "order.h"
#include "policy.h"
#include "state.h"
#include "store.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace nvk {

namespace {

// A kind of device path node, matched by its type and subtype bytes.
struct except_devpath_t {
    std::uint8_t type;
    std::uint8_t subtype;
    const char* label;
};

// Type 3 is the messaging class of UEFI device paths. One such node in the path makes a load
// option a network entry, and the Boot and AltBoot restores keep the machine's own network entries
// instead of the image's.
const except_devpath_t except_devpath[] = {
    {3, 11, "MAC DEV"},
    {3, 12, "IPv4 DEV"},
    {3, 13, "IPv6 DEV"},
    {3, 20, "VLAN DEV"},
};

bool network_node_in(const raw_var_t* rec) {
    load_option_view v = parse_load_option(rec);
    const std::uint8_t* p = rec->Data + v.path_off;
    // The walk stops before the closing end node, which is four bytes long. For a path of 59 bytes
    // (nodes of 12, 6 and 37, then the end node) limit is 55, and offsets 0, 12 and 18 are looked
    // at. Signed arithmetic keeps a list length under 4 from wrapping to a huge limit.
    const long limit = static_cast<long>(v.file_path_list_length) - static_cast<long>(DEVPATH_NODE_HEADER);
    std::size_t off = 0;
    while (static_cast<long>(off) < limit) {
        if (off + DEVPATH_NODE_HEADER > v.path_len) break;  // beyond the Data area
        for (const auto& d : except_devpath)
            if (p[off] == d.type && p[off + 1] == d.subtype) return true;
        // Bytes 2 and 3 hold the node length, low byte first, with the header included.
        std::size_t len = static_cast<std::size_t>(p[off + 2] | (p[off + 3] << 8));
        // A node shorter than its own header would never advance the walk.
        if (len < DEVPATH_NODE_HEADER) break;
        off += len;
    }
    return false;
}

bool same_data(const var_entry_t* a, const var_entry_t* b) {
    // Compares the full Data area and leaves out number, name, attributes and DataSize. Bytes
    // behind the payload count too, so equal payloads match only if the rest of the area is filled
    // alike.
    return std::memcmp(a->var.Data, b->var.Data, VAR_DATA_SIZE) == 0;
}

bool handled(const var_entry_t* e) { return e->handled == ENTRY_HANDLED; }

std::string name_of(const var_entry_t* e) { return var_name_text(&e->var); }

// Keeps the other fields of src, such as name and GUID, but holds no numbers. The caller owns the
// result, which is null when alloc_record gives no record.
raw_var_t* cleared_copy(const raw_var_t* src) {
    raw_var_t* r = alloc_record();
    if (!r) return nullptr;
    *r = *src;
    std::memset(r->Data, 0, sizeof r->Data);
    r->DataSize = 0;
    return r;
}

// Deletes local entries (network ones kept when keep_net) whose Data matches no image entry.
efi_status_t delete_nonexistent(list_head* local, list_head* image, bool keep_net) {
    NVK_FOR_EACH_ENTRY(e, local) {
        // A network entry names hardware of this machine, so a missing match in the image is no
        // reason to delete it.
        if (keep_net && is_except_dev(&e->var)) continue;
        bool found = false;
        NVK_FOR_EACH_ENTRY(i, image) {
            if (same_data(e, i)) {
                found = true;
                break;
            }
        }
        if (found) continue;
        // The variable is deleted first and the entry unlinked only after that worked, so a
        // failure leaves the entry in the list.
        efi_status_t st = del_var(e);
        if (st != EFI_SUCCESS) return st;
        std::printf("Info: The diff efi variable(%s) is deleted in the local machine.\n", name_of(e).c_str());
        list_del(&e->list);
        delete e;
    }
    return EFI_SUCCESS;
}

// Removes what no image entry has claimed. That can be a second copy: if local 0001 and 0005 share
// their Data with a single image entry, both pass delete_nonexistent, the first in the list is
// claimed and the other is deleted here. The entries stay in the list, marked.
efi_status_t delete_unmarked(list_head* local) {
    NVK_FOR_EACH_ENTRY(e, local) {
        if (handled(e)) continue;
        efi_status_t st = del_var(e);
        if (st != EFI_SUCCESS) return st;
        e->handled = ENTRY_HANDLED;
    }
    return EFI_SUCCESS;
}

void show_after(const char* banner, const char* title, efi_status_t (*loader)(list_head*), const char* order_name,
                bool alt) {
    if (!g_debug) return;
    std::printf("%s\n", banner);
    // The variables are read again into a temporary list, so the output shows what the machine now
    // holds and not what the working lists say.
    list_head tmp;
    list_init(&tmp);
    loader(&tmp);
    show_boot_driver_list(title, &tmp);
    free_entry_list(&tmp);
    if (order_name) {
        raw_var_t* order = nullptr;
        if (alt)
            load_alt_globle_var(&order, order_name);
        else
            load_globle_var(&order, order_name);
        show_boot_driver_order(title, order);
        delete order;
    }
}

// Messages of one numbered class.
struct ClassText {
    // The tables below fill these fields by position. format takes the number; the order and
    // outside_order texts take the variable name as their one %s.
    const char* format;
    const char* load_error;
    const char* delete_error;
    const char* order_failed;
    const char* order_ok;
    const char* outside_order;
};

const ClassText kBoot = {"Boot%04X",
                         "Error: could not load BootXXXX option !\n",
                         "Error: could not delete nonexistent BootXXXX option !\n",
                         "Info: restore efi variable(%s) to boot_order from img failed ! \n",
                         "Info: restore efi variable(%s) to boot_order from img successfully ! \n",
                         "Info: Success to restore efi boot variable(%s) which is not in boot order.\n"};
const ClassText kAltBoot = {"AltBoot%04X",
                            "Error: could not load AltBootXXXX option !\n",
                            "Error: could not delete nonexistent AltBootXXXX option !\n",
                            "Info: restore efi variable(%s) to alt_boot_order from img failed ! \n",
                            "Info: restore efi variable(%s) to alt_boot_order from img successfully ! \n",
                            "Info: Success to restore efi boot variable(%s) which is not in alt boot order.\n"};
const ClassText kDriver = {"Driver%04X",
                           "Error: could not load DriverXXXX option !\n",
                           "Error: could not delete nonexistent driver option !\n",
                           "Info: restore efi variable(%s) to driver_order from img failed ! \n",
                           "Info: restore efi variable(%s) to driver_order from img successfully ! \n",
                           "Info: Success to restore efi driver variable(%s) which is not in driver order.\n"};

// Places one image entry; prints the outcome; the local number in *num.
efi_status_t place(const var_entry_t* img, list_head* local, const ClassText& t, std::uint16_t* num,
                   const char* ok_fmt) {
    // The returned copy belongs to this function. Its number is the one the order must use, and it
    // may differ from the image's.
    var_entry_t* copy = add_boot_driver_var(img, local, t.format);
    if (!copy) {
        std::printf("Error: restore efi variable(%s) from img failed ! \n", name_of(img).c_str());
        return EFI_ABORTED;
    }
    *num = copy->num;
    std::printf(ok_fmt, name_of(img).c_str());
    delete copy;
    return EFI_SUCCESS;
}

// Places every image entry not yet handled (network entries only marked when skip_net).
efi_status_t place_rest(list_head* image, list_head* local, const ClassText& t, bool skip_net) {
    NVK_FOR_EACH_ENTRY(e, image) {
        // The walk over the image order has marked the entries it lists, which leaves those
        // outside the order for this loop.
        if (handled(e)) continue;
        if (!(skip_net && is_img_except_dev(&e->var))) {
            std::uint16_t num = 0;
            efi_status_t st = place(e, local, t, &num, t.outside_order);
            if (st != EFI_SUCCESS) return st;
        }
        e->handled = ENTRY_HANDLED;
    }
    return EFI_SUCCESS;
}

// Step 3 of the Boot and AltBoot classes: keep only the machine's network entries in the order.
void reduce_order(list_head* status, raw_var_t* order) {
    // Network entries are marked so that they are neither matched to an image entry nor removed by
    // delete_unmarked. With order {0001,0003,0007}, 0001 an ordinary entry, 0003 a network entry
    // and no entry 0007, this loop takes out 0001 and the last one 0007, leaving {0003}.
    NVK_FOR_EACH_ENTRY(e, status) {
        if (is_except_dev(&e->var))
            e->handled = ENTRY_HANDLED;
        else if (order)
            rmv_from_order(order, e->num);
    }
    if (!order || order_count(order) == 0) return;
    // Numbers without an entry may remain, among them those of entries that delete_nonexistent has
    // just unlinked. They are copied out first because each removal shifts the record under the
    // index.
    std::vector<std::uint16_t> before;
    for (std::size_t i = 0; i < order_count(order); ++i) before.push_back(order_at(order, i));
    for (std::uint16_t n : before)
        if (!get_var_entry_by_order(status, n)) rmv_from_order(order, n);
}

// Step 4: the image order walked position by position.
efi_status_t place_in_order(const raw_var_t* img_order, list_head* image, list_head* local, raw_var_t* order,
                            const ClassText& t, bool alt) {
    const std::size_t count = order_count(img_order);
    for (std::size_t i = 0; i < count; ++i) {
        var_entry_t* img = get_var_entry_by_order(image, order_at(img_order, i));
        // An image order that names an entry the image lacks stops the restore.
        if (!img) return EFI_ABORTED;
        // A number listed twice is placed once.
        if (handled(img)) continue;
        // Marked before the network test, so that place_rest passes over a skipped network entry
        // as well.
        img->handled = ENTRY_HANDLED;
        // i still counts the skipped entry, so later positions do not close up; the insertion
        // limits them to the end of the order.
        if (is_img_except_dev(&img->var)) continue;
        std::uint16_t num = 0;
        efi_status_t st = place(img, local, t, &num, "Info: restore efi variable(%s) from img successfully ! \n");
        if (st != EFI_SUCCESS) return st;
        // With {0005,0003} left in the order and BootCurrent 0003, the offset is 1: image
        // positions 0 and 1 land at 1 and 2, giving 0005, first, second, 0003. AltBoot uses the
        // position as it is.
        st = alt ? add_alt_boot_order(order, i, num) : add_boot_order(order, i, num, boot_cur_num);
        if (st != EFI_SUCCESS) {
            std::printf(t.order_failed, name_of(img).c_str());
            return st;
        }
        std::printf(t.order_ok, name_of(img).c_str());
    }
    return EFI_SUCCESS;
}

// Places every entry of `image` in `order` position by position (Driver class).
efi_status_t place_driver_order(void) {
    const std::size_t count = order_count(img_driver_order_var);
    for (std::size_t i = 0; i < count; ++i) {
        var_entry_t* img = get_var_entry_by_order(&img_driver_entry_list, order_at(img_driver_order_var, i));
        if (!img) return EFI_ABORTED;
        if (handled(img)) continue;
        std::uint16_t num = 0;
        efi_status_t st = place(img, &driver_status_list, kDriver, &num,
                                "Info: restore efi variable(%s) from img successfully ! \n");
        if (st != EFI_SUCCESS) return st;
        img->handled = ENTRY_HANDLED;
        // The record starts empty and grows by at most one number per step, so i is never below
        // its count. The limit in add_boot_order therefore appends the number, whatever the
        // BootCurrent offset is.
        st = add_boot_order(driver_order_var, i, num, boot_cur_num);
        if (st != EFI_SUCCESS) {
            std::printf(kDriver.order_failed, name_of(img).c_str());
            return st;
        }
        std::printf(kDriver.order_ok, name_of(img).c_str());
    }
    return EFI_SUCCESS;
}

}  // namespace

// A null record counts as not being a network entry.
bool is_except_dev(const raw_var_t* rec) { return rec && network_node_in(rec); }
bool is_img_except_dev(const raw_var_t* rec) { return rec && network_node_in(rec); }

// Among n entries some number below n is free unless they fill 0 to n-1 exactly; then the one
// after the highest is returned. {0,1,3} gives 2, {0,1,2} gives 3, and an empty list gives 0.
int find_free_var(list_head* list) {
    std::size_t n = list_count(list);
    if (n == 0) return 0;
    std::vector<bool> taken(n, false);
    std::uint16_t highest = 0;
    NVK_FOR_EACH_ENTRY(e, list) {
        if (e->num < n) taken[e->num] = true;
        if (e->num > highest) highest = e->num;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!taken[i]) return static_cast<int>(i);
    return static_cast<std::uint16_t>(highest + 1);
}

// Returns a copy of img renamed to the number it has on this machine, or null on failure; the
// caller deletes it. If an unclaimed local entry has the same Data, its number is taken over and
// no variable is written. Otherwise the variable is created under the image's number or, when that
// is in use, under a free one.
var_entry_t* add_boot_driver_var(const var_entry_t* img, list_head* local, const char* format) {
    var_entry_t* copy = nullptr;
    if (cpy_var_entry_t(&copy, img) != EFI_SUCCESS) return nullptr;
    // The longest name, AltBootFFFF, needs 12 bytes with its NUL.
    char name[16];
    NVK_FOR_EACH_ENTRY(e, local) {
        // A claimed entry is passed over, so two image entries with equal Data do not end up
        // sharing one local number.
        if (handled(e) || !same_data(e, img)) continue;
        copy->num = e->num;
        std::snprintf(name, sizeof name, format, e->num);
        set_var_name(&copy->var, name);
        std::printf("Info: The same efi variable([img]%04x --> [local]%s) is existed in the local machine.\n", img->num,
                    name_of(e).c_str());
        e->handled = ENTRY_HANDLED;
        return copy;
    }
    int num = img->num;
    // A local 0002 with other Data pushes image 0002 to a free number. Claimed and network entries
    // are still in the list, so their numbers are not reused.
    if (get_var_entry_by_order(local, img->num)) num = find_free_var(local);
    if (num < 0) {
        delete copy;
        return nullptr;
    }
    copy->num = static_cast<std::uint16_t>(num);
    std::snprintf(name, sizeof name, format, static_cast<unsigned>(copy->num));
    set_var_name(&copy->var, name);
    std::printf(
        "Info: The same efi variable([img]%04x --> [local]%s) is not existed in the local machine, so the variable will "
        "be created.\n",
        img->num, name);
    copy->var.Status = 0;
    if (create_variable(&copy->var) != EFI_SUCCESS) {
        delete copy;
        return nullptr;
    }
    copy->handled = ENTRY_HANDLED;
    var_entry_t* dup = nullptr;
    if (cpy_var_entry_t(&dup, copy) != EFI_SUCCESS) {
        delete copy;
        return nullptr;
    }
    // The list owns a copy of its own: the next search for a free number must see this one as
    // used, while the caller deletes the returned copy.
    list_add_tail(&dup->list, local);
    return copy;
}

var_entry_t* add_boot_var(const var_entry_t* img, list_head* local) { return add_boot_driver_var(img, local, "Boot%04X"); }
var_entry_t* add_alt_boot_var(const var_entry_t* img, list_head* local) {
    return add_boot_driver_var(img, local, "AltBoot%04X");
}
var_entry_t* add_driver_var(const var_entry_t* img, list_head* local) {
    return add_boot_driver_var(img, local, "Driver%04X");
}

efi_status_t delete_nonexistent_boot_vars(list_head* local, list_head* image) {
    return delete_nonexistent(local, image, true);
}
// Drivers get no network exception, neither here nor when image entries are placed.
efi_status_t delete_nonexistent_driver_vars(list_head* local, list_head* image) {
    return delete_nonexistent(local, image, false);
}

// The order of steps matters. Entries absent from the image go first, the order is cut down to
// network entries, and the listed image entries are placed before BootOrder is written, because
// only then are their local numbers known. Entries outside the order follow, and unclaimed ones
// are deleted last. A failure returns at once and leaves the repair to the rollback in
// restore_pass.
efi_status_t restore_boot() {
    efi_status_t st = load_boot_vars(&boot_status_list);
    if (st != EFI_SUCCESS) {
        std::printf("%s", kBoot.load_error);
        return st;
    }
    if ((st = delete_nonexistent_boot_vars(&boot_status_list, &img_boot_entry_list)) != EFI_SUCCESS) {
        std::printf("%s", kBoot.delete_error);
        return st;
    }
    // BootOrder has to exist on the machine: it is edited below and not built from the image's
    // record, as the other two classes can do.
    if (!boot_order_var) return EFI_ABORTED;
    reduce_order(&boot_status_list, boot_order_var);
    st = place_in_order(img_boot_order_var, &img_boot_entry_list, &boot_status_list, boot_order_var, kBoot, false);
    if (st != EFI_SUCCESS) return st;
    if ((st = edit_variable(boot_order_var)) != EFI_SUCCESS) {
        std::printf("Info: restore efi variable(BootOrder) from img failed ! \n");
        return st;
    }
    std::printf("Info: restore efi variable(BootOrder) from img successfully ! \n");
    if ((st = place_rest(&img_boot_entry_list, &boot_status_list, kBoot, true)) != EFI_SUCCESS) return st;
    if ((st = delete_unmarked(&boot_status_list)) != EFI_SUCCESS) return st;
    show_after("----------------atfer restore boot----------------", "Boot", load_boot_vars, "BootOrder", false);
    return EFI_SUCCESS;
}

// Follows the steps of restore_boot, but AltBootOrder may be missing on the machine or in the
// image.
efi_status_t restore_alt_boot() {
    efi_status_t st = load_alt_boot_vars(&alt_boot_status_list);
    if (st != EFI_SUCCESS) {
        std::printf("%s", kAltBoot.load_error);
        return st;
    }
    if ((st = delete_nonexistent_boot_vars(&alt_boot_status_list, &img_alt_boot_entry_list)) != EFI_SUCCESS) {
        std::printf("%s", kAltBoot.delete_error);
        return st;
    }
    if (!alt_boot_order_var && img_alt_boot_order_var) {
        // The image record lends its name and GUID; its numbers are dropped because the entries
        // may get others here.
        alt_boot_order_var = cleared_copy(img_alt_boot_order_var);
        if (!alt_boot_order_var) return EFI_ACCESS_DENIED;
    }
    // Without an order on either side only the entries are dealt with.
    reduce_order(&alt_boot_status_list, alt_boot_order_var);
    if (img_alt_boot_order_var) {
        st = place_in_order(img_alt_boot_order_var, &img_alt_boot_entry_list, &alt_boot_status_list,
                            alt_boot_order_var, kAltBoot, true);
        if (st != EFI_SUCCESS) return st;
        // The order can end up empty, for example when the image lists network entries alone and
        // the machine has none. Then a variable that existed before the run, as
        // bak_alt_boot_order_var tells, is deleted; if there was none, nothing is written.
        if (order_count(alt_boot_order_var) > 0)
            st = create_or_edit_variable(alt_boot_order_var);
        else if (bak_alt_boot_order_var)
            st = delete_variable(alt_boot_order_var);
        if (st != EFI_SUCCESS) {
            std::printf("Info: restore efi variable(AltBootOrder) from img failed ! \n");
            return st;
        }
        std::printf("Info: restore efi variable(AltBootOrder) from img successfully ! \n");
    }
    if ((st = place_rest(&img_alt_boot_entry_list, &alt_boot_status_list, kAltBoot, true)) != EFI_SUCCESS) return st;
    if ((st = delete_unmarked(&alt_boot_status_list)) != EFI_SUCCESS) return st;
    show_after("----------------atfer restore alt boot----------------", "AltBoot", load_alt_boot_vars, "AltBootOrder",
               true);
    return EFI_SUCCESS;
}

// The driver order is rebuilt from an empty record without keeping local numbers. The whole class
// is left alone when the image has no DriverOrder.
efi_status_t restore_driver() {
    if (!img_driver_order_var) return EFI_SUCCESS;
    efi_status_t st = load_driver_vars(&driver_status_list);
    if (st != EFI_SUCCESS) {
        std::printf("%s", kDriver.load_error);
        return st;
    }
    if ((st = delete_nonexistent_driver_vars(&driver_status_list, &img_driver_entry_list)) != EFI_SUCCESS) {
        std::printf("%s", kDriver.delete_error);
        return st;
    }
    // The copy is made before the old record is deleted, since that record may be its source.
    raw_var_t* fresh = cleared_copy(driver_order_var ? driver_order_var : img_driver_order_var);
    if (!fresh) return EFI_ACCESS_DENIED;
    delete driver_order_var;
    driver_order_var = fresh;
    if ((st = place_driver_order()) != EFI_SUCCESS) return st;
    // The snapshot record tells whether DriverOrder existed before the run, and so whether to edit
    // or create it.
    st = bak_driver_order_var ? edit_variable(driver_order_var) : create_variable(driver_order_var);
    if (st != EFI_SUCCESS) {
        std::printf("Info: restore efi variable(DriverOrder) from img failed ! \n");
        return st;
    }
    std::printf("Info: restore efi variable(DriverOrder) from img successfully ! \n");
    if ((st = place_rest(&img_driver_entry_list, &driver_status_list, kDriver, false)) != EFI_SUCCESS) return st;
    if ((st = delete_unmarked(&driver_status_list)) != EFI_SUCCESS) return st;
    show_after("----------------atfer restore driver----------------", "Driver", load_driver_vars, "DriverOrder", false);
    return EFI_SUCCESS;
}

efi_status_t restore_other() {
    const int other = can_be_rst_by_name("Other");
    NVK_FOR_EACH_ENTRY(e, &img_other_entry_list) {
        std::string name = name_of(e);
        int d = can_be_rst_by_name(name.c_str());
        // A key of its own decides first: 0 leaves the variable out even if "Other" is 1. The
        // source of the permission also sets the weight of a failure below: with its own key at 1
        // the restore stops, while through "Other" there is a warning and the loop goes on.
        if (d != 1 && !(d == 2 && other == 1)) continue;
        efi_status_t st = create_or_edit_variable(&e->var);
        if (st == EFI_SUCCESS) {
            std::printf("Info: restore efi variable(%s) from image successfully ! \n", name.c_str());
        } else if (d == 1) {
            std::printf("Error: restore efi variable(%s) from image failed ! \n", name.c_str());
            return st;
        } else {
            std::printf("Warning: restore efi variable(%s) from image failed ! \n", name.c_str());
        }
    }
    if (g_debug) {
        std::printf("----------------atfer restore other----------------\n");
        list_head tmp;
        list_init(&tmp);
        load_other_vars(&tmp);
        show_boot_driver_list("Other", &tmp);
        free_entry_list(&tmp);
    }
    return EFI_SUCCESS;
}

namespace {

// Texts printed ahead of the four steps, in the order these run; rollback fills them by position.
struct RollbackText {
    const char* del_entries;
    const char* create_entries;
    const char* del_order;
    const char* create_order;
};

void rollback_class(efi_status_t (*loader)(list_head*), list_head* current, list_head* snapshot, raw_var_t* order,
                    raw_var_t* snapshot_order, const RollbackText& t) {
    // Loaded again because the restore may have created entries or changed which numbers are in
    // use.
    loader(current);
    std::printf("%s\n", t.del_entries);
    // The current entries go before the snapshot is created, so that its numbers are free again.
    // Results are not checked, so one failing variable does not keep the loop from trying the
    // others.
    NVK_FOR_EACH_ENTRY(e, current) { del_var(e); }
    std::printf("%s\n", t.create_entries);
    NVK_FOR_EACH_ENTRY(e, snapshot) { create_variable(&e->var); }
    if (order) {
        std::printf("%s\n", t.del_order);
        delete_variable(order);
        std::printf("%s\n", t.create_order);
        // Without a snapshot order, an order created during this run is deleted and nothing takes
        // its place.
        if (snapshot_order) create_variable(snapshot_order);
    }
}

}  // namespace

// Puts back the numbered classes whose two keys are both 1, which are the ones restore_pass may
// have written, and then the other variables. The numbered classes are deleted and created anew,
// while the others are compared with the snapshot one by one.
void rollback() {
    if (can_be_rst_by_name("BootXXXX") == 1 && can_be_rst_by_name("BootOrder") == 1)
        rollback_class(load_boot_vars, &boot_entry_list, &bak_boot_entry_list, boot_order_var, bak_boot_order_var,
                       {"Info: Delete the BootXXXX to roll back!", "Info: Create the BootXXXX to roll back!",
                        "Info: Delete the BootOrder to roll back!", "Info: Create the BootOrder to roll back!"});
    if (can_be_rst_by_name("AltBootXXXX") == 1 && can_be_rst_by_name("AltBootOrder") == 1)
        rollback_class(load_alt_boot_vars, &alt_boot_entry_list, &bak_alt_boot_entry_list, alt_boot_order_var,
                       bak_alt_boot_order_var,
                       {"Info: Delete the AltBootXXXX to roll back!", "Info: Create the AltBootXXXX to roll back!",
                        "Info: Delete the AltBootOrder to roll back!", "Info: Create the AltBootOrder to roll back!"});
    if (can_be_rst_by_name("DriverXXXX") == 1 && can_be_rst_by_name("DriverOrder") == 1)
        rollback_class(load_driver_vars, &driver_entry_list, &bak_driver_entry_list, driver_order_var,
                       bak_driver_order_var,
                       {"Info: Delete the DriverXXXX to roll back!", "Info: Create the DriverXXXX to roll back!",
                        "Info: Delete the DriverOrder to roll back!", "Info: Create the DriverOrder to roll back!"});

    load_other_vars(&other_entry_list);
    const int other = can_be_rst_by_name("Other");
    // Walking the current variables is enough, as restore_other creates or edits variables but
    // deletes none.
    NVK_FOR_EACH_ENTRY(e, &other_entry_list) {
        std::string name = name_of(e);
        var_entry_t* snap = nullptr;
        NVK_FOR_EACH_ENTRY(b, &bak_other_entry_list) {
            // The same variable: the same name under the same vendor GUID.
            if (std::memcmp(b->var.VariableName, e->var.VariableName, 512) == 0 &&
                std::memcmp(&b->var.VendorGuid, &e->var.VendorGuid, sizeof b->var.VendorGuid) == 0) {
                snap = b;
                break;
            }
        }
        // A variable that the snapshot lacks is deleted without asking the policy. A failure here
        // or in the edit below ends the rollback.
        if (!snap) {
            if (delete_variable(&e->var) != EFI_SUCCESS) {
                std::printf("Warning: Failed to delete the efi variable(%s) when roll back! \n", name.c_str());
                return;
            }
            std::printf("Info: Delete the efi variable(%s) successfully when roll back! \n", name.c_str());
            continue;
        }
        int d = can_be_rst_by_name(name.c_str());
        if (d != 1 && !(d == 2 && other == 1)) continue;
        if (edit_variable(&snap->var) != EFI_SUCCESS) {
            std::printf(d == 1 ? "Error: Failed to roll back the efi variable(%s) ! \n"
                               : "Warning: Failed to roll back the efi variable(%s) ! \n",
                        name.c_str());
            return;
        }
        std::printf("Info: Roll back the efi variable(%s) successfully ! \n", name.c_str());
    }
}

namespace {

void show_current() {
    std::printf("----------------current option----------------\n");
    show_boot_driver_list("Boot", &boot_entry_list);
    show_boot_driver_order("Boot", boot_order_var);
    show_boot_driver_list("AltBoot", &alt_boot_entry_list);
    show_boot_driver_order("AltBoot", alt_boot_order_var);
    std::printf("BootCurrent(%d)\n", boot_cur_num);
    show_boot_driver_list("Driver", &driver_entry_list);
    show_boot_driver_order("Driver", driver_order_var);
    show_boot_driver_list("Other", &other_entry_list);
}

efi_status_t restore_pass(const char* path) {
    // The order keys answer for the pair: bd is 1 when BootXXXX and BootOrder are both 1, 3 when
    // just one of them is, and 0 when neither is.
    const int bx = can_be_rst_by_name("BootXXXX"), bd = can_be_rst_by_name("BootOrder");
    const int ax = can_be_rst_by_name("AltBootXXXX"), ad = can_be_rst_by_name("AltBootOrder");
    const int dx = can_be_rst_by_name("DriverXXXX"), dd = can_be_rst_by_name("DriverOrder");
    efi_status_t st;

    // The machine's state.
    if (bx == 1) {
        if ((st = load_boot_vars(&boot_entry_list)) != EFI_SUCCESS) {
            std::printf("Error: could not load BootXXXX option !\n");
            return st;
        }
        if ((st = load_globle_var(&boot_order_var, "BootOrder")) != EFI_SUCCESS) {
            std::printf("Error: could not load BootOrder option !\n");
            return st;
        }
    }
    if (ax == 1) {
        if ((st = load_alt_boot_vars(&alt_boot_entry_list)) != EFI_SUCCESS) {
            std::printf("Error: could not load AltBootXXXX option !\n");
            return st;
        }
        // Only a warning, unlike a failure to load BootOrder: the AltBoot and Driver restores can
        // start from the image's order record.
        if (load_alt_globle_var(&alt_boot_order_var, "AltBootOrder") != EFI_SUCCESS)
            std::printf("Warning: could not load AltBootOrder !\n");
    }
    boot_cur_num = read_gvar2u16("BootCurrent");
    if (boot_cur_num < 0) {
        std::printf("Warning: could not load BootCurrent option !\n");
        // add_boot_order looks this 0 up like a real number and starts at the front if the order
        // lacks it.
        boot_cur_num = 0;
    }
    if (dx == 1) {
        if ((st = load_driver_vars(&driver_entry_list)) != EFI_SUCCESS) {
            std::printf("Error: could not load DriverXXXX option !\n");
            return st;
        }
        if (load_globle_var(&driver_order_var, "DriverOrder") != EFI_SUCCESS)
            std::printf("warning: could not load DriverOrder !\n");
    }
    if ((st = load_other_vars(&other_entry_list)) != EFI_SUCCESS) {
        std::printf("Error: could not load current other option !\n");
        return st;
    }

    // The snapshot for the rollback.
    if (bx == 1) {
        // Loaded a second time instead of sharing the records above, because the restore edits
        // those order records in place and the rollback needs the old numbers. This has to come
        // before the first write.
        load_boot_vars(&bak_boot_entry_list);
        load_globle_var(&bak_boot_order_var, "BootOrder");
    }
    if (ax == 1) {
        load_alt_boot_vars(&bak_alt_boot_entry_list);
        load_alt_globle_var(&bak_alt_boot_order_var, "AltBootOrder");
    }
    if (dx == 1) {
        load_driver_vars(&bak_driver_entry_list);
        load_globle_var(&bak_driver_order_var, "DriverOrder");
    }
    load_other_vars(&bak_other_entry_list);

    if (g_debug) show_current();

    // No variable has been written up to here, so an image that fails to load needs no rollback.
    if ((st = load_img_vars(path)) != EFI_SUCCESS) return st;

    // A selected class for which the image has no entries or no order is skipped without an error.
    if (bx == 1 && bd == 1 && !list_empty(&img_boot_entry_list) && img_boot_order_var) {
        if ((st = restore_boot()) != EFI_SUCCESS) {
            rollback();
            return st;
        }
    } else if (bd == 3) {
        // BootXXXX=1 with BootOrder=0 ends here: entries and order refer to each other, so the
        // class is restored as a pair or not at all.
        std::printf("Error: backup-restore-policy configure(BootXXXX and BootOrder) is invalid!\n");
        rollback();
        return EFI_INVALID_PARAMETER;
    }

    // The image order is not asked for here, since restore_alt_boot copes without one.
    if (ax == 1 && ad == 1 && !list_empty(&img_alt_boot_entry_list)) {
        if ((st = restore_alt_boot()) != EFI_SUCCESS) {
            rollback();
            return st;
        }
    } else if (ad == 3) {
        std::printf("Error: backup-restore-policy configure(AltBootXXXX and AltBootOrder) is invalid!\n");
        // Boot may already be restored by now, and the rollback takes that back too.
        rollback();
        return EFI_INVALID_PARAMETER;
    }

    // restore_other runs after the drivers here, or on its own in the last branch; a driver pair
    // that disagrees keeps it from running. A failure in it rolls back the numbered classes as
    // well.
    if (dx == 1 && dd == 1 && !list_empty(&img_driver_entry_list) && img_driver_order_var) {
        st = restore_driver();
        if (st == EFI_SUCCESS) st = restore_other();
        if (st != EFI_SUCCESS) rollback();
    } else if (dd == 3) {
        std::printf("Error: backup-restore-policy configure(DriverXXXX and DriverOrder) is invalid!\n");
        rollback();
        st = EFI_INVALID_PARAMETER;
    } else {
        st = restore_other();
        if (st != EFI_SUCCESS) rollback();
    }
    return st;
}

}  // namespace

efi_status_t rst_from_img(const char* path) {
    efi_status_t st = restore_pass(path);
    // Runs after success and failure alike, but not before restore_pass returns, because the
    // rollback inside it still needs the snapshot and the lists.
    free_run_state();
    return st;
}

}  // namespace nvk
