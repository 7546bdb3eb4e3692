/*
 * Reads one section of an ini file into a linked list of names with the value 0 or 1, and answers
 * from that list whether a variable may be backed up or restored. The numbered classes are judged
 * by a pair of keys, one for the entries and one for the order. Names outside them go by KeyXXXX
 * or a key of their own, and 2 tells the caller to ask "Other". The answers come from the shared
 * ini_config, so load_ini_config has to run before them.
 */
#include "policy.h"

#include "efichar.h"
#include "store.h"
#include "sysutil/linereader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace nvk {

const char* const POLICY_SECTION = "EFI Global Variable";
// Linked to itself from the start, which makes an empty list: a lookup before loading finds
// nothing instead of following null.
list_head ini_config = {&ini_config, &ini_config};

namespace {

// NUL counts as blank too, hence the separate test for it in skip_blanks, which would otherwise
// run past the end of the string.
bool is_blank(unsigned char c) { return c <= 0x20 || c >= 0x80; }
bool ends_token(unsigned char c) { return c == '\0' || c == '=' || c == ':' || c == '#' || c == ';' || is_blank(c); }

const char* skip_blanks(const char* p) {
    while (*p != '\0' && is_blank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

std::string token_at(const char* p) {
    const char* q = p;
    while (!ends_token(static_cast<unsigned char>(*q))) ++q;
    return std::string(p, static_cast<std::size_t>(q - p));
}

bool is_section_header(const char* line, const char* section) {
    const char* open = std::strchr(line, '[');
    if (!open) return false;
    std::size_t n = std::strlen(section);
    if (std::strncmp(open + 1, section, n) != 0) return false;
    // The first ] must follow the section name directly, so "[EFI Global Variable 2]" is refused.
    const char* close = std::strchr(open + 1, ']');
    return close == open + 1 + n;
}

// Steps back from the embedded link to its item; l must not be the list head, which sits in no
// item.
config_item_t* item_of(list_head* l) {
    return reinterpret_cast<config_item_t*>(reinterpret_cast<char*>(l) - offsetof(config_item_t, list));
}

// First item whose name begins with the whole of `name`.
config_item_t* find_item(const char* name) {
    std::size_t n = std::strlen(name);
    for (list_head* l = ini_config.next; l != &ini_config; l = l->next) {
        config_item_t* it = item_of(l);
        // The earliest line in the file wins when a key is repeated.
        if (std::strncmp(it->name, name, n) == 0) return it;
    }
    return nullptr;
}

int value_or_zero(const char* key) {
    config_item_t* it = find_item(key);
    return it ? it->value : 0;
}

int class_decision(const char* entries_key, const char* order_key) {
    int x = value_or_zero(entries_key);
    int o = value_or_zero(order_key);
    // An absent key counts as 0: values 1 and 1 give 1, 1 and 0 give 3, 0 and 0 give 0.
    if (x == 1 && o == 1) return 1;
    if (x == 1 || o == 1) return 3;
    return 0;
}

bool starts(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }

}  // namespace

int convert_value_to_bool(const char* text, int def) {
    if (text && text[0] == '1' && text[1] == '\0') return 1;
    if (text && text[0] == '0' && text[1] == '\0') return 0;
    // Text other than exactly "0" or "1" gives def, so "yes" reads as 0 in read_config.
    return def;
}

int read_config(const char* path, const char* section, list_head* list) {
    if (!path || !section || !list) return 1;
    std::FILE* fp = std::fopen(path, "re");
    if (!fp) {
        std::printf("Error: open ini file failed. fopen(%s) no(%d)\n", path, errno);
        return 2;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(fp, std::fclose);
    sysutil::LineReader reader(fp, INI_LINE_BUF - 1);
    std::string piece;
    bool in_section = false;
    while (reader.next(piece)) {
        const char* line = piece.c_str();
        const char* p = skip_blanks(line);
        if (*p == ';' || *p == '#') continue;
        if (!in_section) {
            in_section = is_section_header(line, section);
            continue;
        }
        // "BootXXXX = 1 ; on" gives the name BootXXXX and the value 1. The = is looked for before
        // the [, so a value may hold a bracket.
        if (const char* eq = std::strchr(line, '=')) {
            std::string name = token_at(p);
            std::string value = token_at(skip_blanks(eq + 1));
            if (value.empty()) {
                std::printf("Error: the value of configure item(%s) can not be found!\n", name.c_str());
                // Items added so far stay in list on this and the later failures; free_config_list
                // releases them.
                return 3;
            }
            auto* item = new (std::nothrow) config_item_t{};
            if (!item) {
                std::printf("Error: malloc memory failed!");
                return 4;
            }
            std::snprintf(item->name, sizeof item->name, "%s", name.c_str());
            item->value = convert_value_to_bool(value.c_str(), 0);
            list_add_tail(&item->list, list);
        } else if (std::strchr(line, '[')) {
            std::printf("Error: multiple section in the configure file. %s", line);
            return 3;
        }
    }
    if (!in_section) {
        std::printf("Error: the configure section can not be found!\n ");
        return 3;
    }
    return 0;
}

int load_ini_config(const char* path) {
    int rc = read_config(path, POLICY_SECTION, &ini_config);
    if (g_debug) show_backuprestore_policy("backup-restore-policy", &ini_config);
    return rc;
}

void free_config_list(list_head* list) {
    list_head* l = list->next;
    while (l != list) {
        // Read before the item that holds the link is freed.
        list_head* next = l->next;
        delete item_of(l);
        l = next;
    }
    list_init(list);
}

void show_backuprestore_policy(const char* title, list_head* list) {
    std::printf("-----------  %s  -----------\n", title);
    for (list_head* l = list->next; l != list; l = l->next) std::printf("%s:(%d)\n", item_of(l)->name, item_of(l)->value);
    std::printf("--------------------------------------\n");
}

int can_be_rst_boot() { return class_decision("BootXXXX", "BootOrder"); }
int can_be_rst_alt_boot() { return class_decision("AltBootXXXX", "AltBootOrder"); }
int can_be_rst_driver() { return class_decision("DriverXXXX", "DriverOrder"); }

int can_be_rst_by_name(const char* name) {
    if (!name) return 2;
    if (is_boot_var(name) || starts(name, "BootOrder")) return can_be_rst_boot();
    if (is_alt_boot_var(name) || starts(name, "AltBootOrder")) return can_be_rst_alt_boot();
    if (is_driver_var(name) || starts(name, "DriverOrder")) return can_be_rst_driver();
    // Without a KeyXXXX line a key variable falls through to a lookup by its own name.
    if (is_key_var(name))
        if (config_item_t* it = find_item("KeyXXXX")) return it->value;
    config_item_t* it = find_item(name);
    return it ? it->value : 2;
}

bool select_other_var_names(const DirItem& d) {
    if (!is_other_var(d.name.c_str())) return false;
    std::string part = dir_name_part(d.name.c_str());
    int dec = can_be_rst_by_name(part.c_str());
    // A 0 from the variable's own key is final; only 2 passes the question on to "Other".
    return dec == 1 || (dec == 2 && can_be_rst_by_name("Other") == 1);
}

}  // namespace nvk
