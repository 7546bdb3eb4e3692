/*
 * Reads, writes, lists and loads firmware variables, each of which is a directory under
 * EFIVARS_ROOT whose raw_var file holds one fixed-size record. Reads go through read_variable and
 * writes through write_variable, both using the replaceable store_io() backend. The class loaders
 * build on this: they list the directory names through a filter, read each record into a heap
 * entry, link it to the caller's list and parse its number from its name. Entries belong to their
 * list until free_entry_list deletes them. Failed allocations are reported as EFI_ACCESS_DENIED.
 */
#include "store.h"

#include "efichar.h"
#include "policy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace nvk {

const char* const EFIVARS_ROOT = "/sys/firmware/efi/vars";
bool g_debug = false;

var_entry_t* alloc_entry() {
    auto* e = new (std::nothrow) var_entry_t{};
    if (e) list_init(&e->list);
    return e;
}

raw_var_t* alloc_record() { return new (std::nothrow) raw_var_t{}; }

efi_status_t read_variable(const char* dir_name, raw_var_t* rec) {
    if (!dir_name || !rec) return EFI_INVALID_PARAMETER;
    // The name must be a single path component; a slash, "." or ".." would lead out of the
    // variable's own directory.
    if (std::strchr(dir_name, '/') || std::strcmp(dir_name, "..") == 0 || std::strcmp(dir_name, ".") == 0) {
        std::printf("Error: invalid variable directory name(%s)\n", dir_name);
        return EFI_INVALID_PARAMETER;
    }
    std::string path = std::string(EFIVARS_ROOT) + "/" + dir_name + "/raw_var";
    IoResult r = store_io().read_file(path, rec, RAW_VAR_SIZE);
    if (!r.opened) {
        std::printf("read_variable open(%s) ret(%d) no(%d) \n", path.c_str(), -1, r.err);
        return EFI_INVALID_PARAMETER;
    }
    // A record is only meaningful whole, so a short read fails even though rec may already be
    // partly overwritten.
    if (r.count != RAW_VAR_SIZE) {
        std::printf("read(%s) expect size(%zu) ret actual size(%zu) no(%d) !\n", dir_name, RAW_VAR_SIZE, r.count,
                    r.err);
        return EFI_INVALID_PARAMETER;
    }
    // The result comes from the record itself, so a complete read can still return a failure
    // status.
    return rec->Status;
}

efi_status_t write_variable(const char* path, const raw_var_t* rec) {
    if (!path || !rec) return EFI_INVALID_PARAMETER;
    IoResult r = store_io().write_file(path, rec, RAW_VAR_SIZE);
    if (!r.opened) {
        std::printf("write_variable(%s) open(%s) ret(%d) no(%d) \n", variable_to_name(rec).c_str(), path, -1, r.err);
        return EFI_INVALID_PARAMETER;
    }
    if (r.count != RAW_VAR_SIZE) {
        std::printf("write(%s) ret expect size(%zu) ret actual size(%zu) no(%d) !\n", variable_to_name(rec).c_str(),
                    RAW_VAR_SIZE, r.count, r.err);
        return EFI_INVALID_PARAMETER;
    }
    return EFI_SUCCESS;
}

// Creation writes the full record to the new_var control file; the variable's identity travels
// inside the record, not in the path.
efi_status_t create_variable(const raw_var_t* rec) {
    if (!rec) return EFI_INVALID_PARAMETER;
    std::string path = std::string(EFIVARS_ROOT) + "/new_var";
    return write_variable(path.c_str(), rec);
}

efi_status_t delete_variable(const raw_var_t* rec) {
    if (!rec) return EFI_INVALID_PARAMETER;
    std::string path = std::string(EFIVARS_ROOT) + "/del_var";
    return write_variable(path.c_str(), rec);
}

efi_status_t edit_variable(const raw_var_t* rec) {
    if (!rec) return EFI_INVALID_PARAMETER;
    std::string path = std::string(EFIVARS_ROOT) + "/" + variable_dir_name(rec) + "/raw_var";
    return write_variable(path.c_str(), rec);
}

// Reads into a scratch record just to learn whether the variable is there. Any read failure, not
// only a missing directory, selects creation; success selects an edit of the existing raw_var
// file.
efi_status_t create_or_edit_variable(const raw_var_t* rec) {
    if (!rec) return EFI_INVALID_PARAMETER;
    raw_var_t* scratch = alloc_record();
    if (!scratch) return EFI_ACCESS_DENIED;
    efi_status_t st = read_variable(variable_dir_name(rec).c_str(), scratch);
    delete scratch;
    return st != EFI_SUCCESS ? create_variable(rec) : edit_variable(rec);
}

namespace {
// Joins name and GUID text with a hyphen, so "BootOrder" becomes "BootOrder-" followed by the
// GUID. Text that does not fit is cut to size, and on a bad argument dest is left untouched.
void make_path_with(const efi_guid_t& guid, const char* fn, char* dest, std::size_t size, const char* name) {
    if (!dest || size == 0 || !name) {
        std::printf("Error: invalid parameter %s(%s, %lu, %s)\n", fn, dest ? "dest" : "(null)",
                    static_cast<unsigned long>(size), name ? name : "(null)");
        return;
    }
    char g[GUID_TEXT_LEN + 1];
    efi_guid_unparse(&guid, g);
    std::snprintf(dest, size, "%s-%s", name, g);
}

efi_status_t read_named(raw_var_t* rec, const char* name, bool alt) {
    if (!rec || !name) return EFI_INVALID_PARAMETER;
    std::memset(rec, 0, RAW_VAR_SIZE);
    // The two extra bytes hold the hyphen and the terminating zero.
    char dir[VAR_NAME_TEXT_LIMIT + GUID_TEXT_LEN + 2];
    dir[0] = '\0';
    if (alt)
        make_alt_gvar_path(dir, sizeof dir, name);
    else
        make_gvar_path(dir, sizeof dir, name);
    return read_variable(dir, rec);
}

// A record passed in by the caller is reused, but it is also deleted when the read fails. It must
// therefore come from new, as alloc_record does, and no second pointer to it may be kept across
// the call.
efi_status_t load_named(raw_var_t** rec, const char* name, bool alt) {
    if (!rec || !name) return EFI_INVALID_PARAMETER;
    if (!*rec) {
        *rec = alloc_record();
        if (!*rec) return EFI_ACCESS_DENIED;
    }
    efi_status_t st = read_named(*rec, name, alt);
    if (st != EFI_SUCCESS) {
        delete *rec;
        *rec = nullptr;
    }
    return st;
}
}  // namespace

void make_gvar_path(char* dest, std::size_t size, const char* name) {
    make_path_with(EFI_GLOBAL_GUID, "make_gvar_path", dest, size, name);
}
void make_alt_gvar_path(char* dest, std::size_t size, const char* name) {
    make_path_with(ALT_BOOT_GUID, "make_alt_gvar_path", dest, size, name);
}
efi_status_t read_gvar_by_name(raw_var_t* rec, const char* name) { return read_named(rec, name, false); }
efi_status_t read_alt_gvar_by_name(raw_var_t* rec, const char* name) { return read_named(rec, name, true); }
efi_status_t load_globle_var(raw_var_t** rec, const char* name) { return load_named(rec, name, false); }
efi_status_t load_alt_globle_var(raw_var_t** rec, const char* name) { return load_named(rec, name, true); }

int read_gvar2u16(const char* name) {
    raw_var_t* scratch = alloc_record();
    if (!scratch) return -1;
    int v = -1;
    // The low byte comes first: bytes 0x34 0x12 give 0x1234. The result lies in 0 to 0xFFFF, so -1
    // cannot be mistaken for a value.
    if (read_gvar_by_name(scratch, name) == EFI_SUCCESS) v = scratch->Data[0] | (scratch->Data[1] << 8);
    delete scratch;
    return v;
}

bool select_all_var_names(const DirItem& d) {
    if (!d.is_dir) return false;
    // del_var and new_var are control files for deleting and creating, not variables, so they are
    // excluded by name as well.
    for (const char* n : {".", "..", "del_var", "new_var"})
        if (d.name == n) return false;
    return true;
}
bool select_boot_var_names(const DirItem& d) { return is_boot_var(d.name.c_str()); }
bool select_alt_boot_var_names(const DirItem& d) { return is_alt_boot_var(d.name.c_str()); }
bool select_driver_var_names(const DirItem& d) { return is_driver_var(d.name.c_str()); }

int read_var_names_by_path(const char* path, std::vector<std::string>& names, var_filter_t filter) {
    names.clear();
    std::vector<DirItem> items;
    int err = 0;
    if (!path || !store_io().list_dir(path, items, err)) {
        std::printf("Error: scandir(%s) failed. ret(%d) no.(%d) \n", path ? path : "(null)", -1, err);
        return -1;
    }
    for (auto& it : items)
        if (!filter || filter(it)) names.push_back(std::move(it.name));
    // strcmp ignores the locale, so the order is the same on every machine: Boot0009 comes before
    // Boot000A because '9' sorts below 'A'.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    return static_cast<int>(names.size());
}

int read_var_names(std::vector<std::string>& names, var_filter_t filter) {
    return read_var_names_by_path(EFIVARS_ROOT, names, filter);
}

// Stops at the first failure. The failing entry is deleted, but those read before it stay linked
// in list, and the caller has to free them.
efi_status_t read_vars(const std::vector<std::string>& names, list_head* list) {
    for (const auto& n : names) {
        if (n.empty()) continue;
        var_entry_t* e = alloc_entry();
        if (!e) return EFI_ACCESS_DENIED;
        efi_status_t st = read_variable(n.c_str(), &e->var);
        if (st != EFI_SUCCESS) {
            delete e;
            return st;
        }
        list_add_tail(&e->list, list);
    }
    return EFI_SUCCESS;
}

efi_status_t set_var_nums(const char* format, list_head* list) {
    NVK_FOR_EACH_ENTRY(e, list) {
        std::string name = var_name_text(&e->var);
        unsigned int num = 0;
        // format is one of the fixed class formats of this program
        if (std::sscanf(name.c_str(), format, &num) != 1) return EFI_INVALID_PARAMETER;
        // The format reads at most four hex digits, so the value fits 16 bits: "Boot001A" with
        // "Boot%04X" gives 0x1A, which is 26.
        e->num = static_cast<std::uint16_t>(num);
    }
    return EFI_SUCCESS;
}

namespace {
// Shared body of the four loaders. Old entries are freed first, so loading twice does not
// duplicate them. A failed listing returns list_fail, which lets each class choose its own code,
// while finding no variables is a success with an empty list. After a read or number error the
// list may be partly filled.
efi_status_t load_class(list_head* list, var_filter_t filter, const char* format, efi_status_t list_fail,
                        const char* none_warning) {
    if (!list_empty(list)) free_entry_list(list);
    std::vector<std::string> names;
    int n = read_var_names(names, filter);
    if (n < 0) return list_fail;
    if (n == 0) {
        if (none_warning) std::printf("%s", none_warning);
        return EFI_SUCCESS;
    }
    efi_status_t st = read_vars(names, list);
    if (st == EFI_SUCCESS && format) st = set_var_nums(format, list);
    return st;
}
}  // namespace

efi_status_t load_boot_vars(list_head* list) {
    return load_class(list, select_boot_var_names, "Boot%04X", EFI_ABORTED, nullptr);
}
efi_status_t load_alt_boot_vars(list_head* list) {
    return load_class(list, select_alt_boot_var_names, "AltBoot%04X", EFI_INVALID_PARAMETER,
                      "warning: could not find AltBootXXXX option!\n");
}
efi_status_t load_driver_vars(list_head* list) {
    return load_class(list, select_driver_var_names, "Driver%04X", EFI_INVALID_PARAMETER,
                      "warning: could not found DriverXXXX option!\n");
}
// These names carry no common number pattern, so the null format skips set_var_nums and num keeps
// its initial value.
efi_status_t load_other_vars(list_head* list) {
    return load_class(list, select_other_var_names, nullptr, EFI_INVALID_PARAMETER,
                      "warning: could not found other option !\n");
}

// A head whose next is null was never initialised and is skipped. Afterwards the head is a valid
// empty list, ready for reuse.
void free_entry_list(list_head* list) {
    if (!list || !list->next) return;
    NVK_FOR_EACH_ENTRY(e, list) {
        list_del(&e->list);
        delete e;
    }
    list_init(list);
}

// The links are not copied, since they would point into the source's list; the copy belongs to no
// list and the caller owns it.
efi_status_t cpy_var_entry_t(var_entry_t** copy, const var_entry_t* entry) {
    if (!copy || !entry) return EFI_INVALID_PARAMETER;
    var_entry_t* c = alloc_entry();
    if (!c) return EFI_ACCESS_DENIED;
    c->handled = entry->handled;
    c->num = entry->num;
    c->var = entry->var;
    *copy = c;
    return EFI_SUCCESS;
}

// Returns the first match, still owned by the list, or null if no entry has that number.
var_entry_t* get_var_entry_by_order(list_head* list, std::uint16_t num) {
    NVK_FOR_EACH_ENTRY(e, list) {
        if (e->num == num) return e;
    }
    return nullptr;
}

// Deletes the variable from the store only; the entry stays linked and allocated.
efi_status_t del_var(var_entry_t* entry) {
    if (!entry) return EFI_INVALID_PARAMETER;
    efi_status_t st = delete_variable(&entry->var);
    if (st != EFI_SUCCESS) std::printf("delete entry(%s) failed ! \n", var_name_text(&entry->var).c_str());
    return st;
}

// Walks the whole ring on each call, leaving out the head, which must be initialised.
std::size_t list_count(const list_head* list) {
    std::size_t n = 0;
    for (const list_head* l = list->next; l != list; l = l->next) ++n;
    return n;
}

}  // namespace nvk
