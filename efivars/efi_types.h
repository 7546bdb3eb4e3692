// The UEFI variable record as the legacy sysfs interface and the image file
// hold it, status words, and the intrusive circular list of variables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvk {

using efi_status_t = std::uint64_t;

constexpr efi_status_t EFI_ERROR_BIT = 0x8000000000000000ULL;
constexpr efi_status_t EFI_SUCCESS = 0;
constexpr efi_status_t EFI_LOAD_ERROR = EFI_ERROR_BIT | 1;
constexpr efi_status_t EFI_INVALID_PARAMETER = EFI_ERROR_BIT | 2;
constexpr efi_status_t EFI_ACCESS_DENIED = EFI_ERROR_BIT | 15;
constexpr efi_status_t EFI_ABORTED = EFI_ERROR_BIT | 21;

using efi_char16_t = std::uint16_t;

struct efi_guid_t {
    std::uint8_t b[16];
};

constexpr std::size_t VAR_NAME_UNITS = 512;   // UCS-2 units in VariableName
constexpr std::size_t VAR_DATA_SIZE = 1024;   // bytes in Data
constexpr std::size_t MAX_ORDER_NUMS = VAR_DATA_SIZE / 2;  // numbers an order holds

#pragma pack(push, 1)
struct raw_var_t {
    efi_char16_t VariableName[VAR_NAME_UNITS];
    efi_guid_t VendorGuid;
    std::uint64_t DataSize;
    std::uint8_t Data[VAR_DATA_SIZE];
    std::uint64_t Status;
    std::uint32_t Attributes;
};
#pragma pack(pop)

constexpr std::size_t RAW_VAR_SIZE = 2084;
static_assert(sizeof(raw_var_t) == RAW_VAR_SIZE);
static_assert(offsetof(raw_var_t, VendorGuid) == 1024);
static_assert(offsetof(raw_var_t, DataSize) == 1040);
static_assert(offsetof(raw_var_t, Data) == 1048);
static_assert(offsetof(raw_var_t, Status) == 2072);
static_assert(offsetof(raw_var_t, Attributes) == 2080);

constexpr std::uint32_t EFI_VARIABLE_NON_VOLATILE = 1;
constexpr std::uint32_t EFI_VARIABLE_BOOTSERVICE_ACCESS = 2;
constexpr std::uint32_t EFI_VARIABLE_RUNTIME_ACCESS = 4;
constexpr std::uint32_t LOAD_OPTION_ACTIVE = 1;

// Links of a circular doubly linked list; a list head is a bare pair of links.
struct list_head {
    list_head* next;
    list_head* prev;
};

inline void list_init(list_head* h) { h->next = h->prev = h; }
inline bool list_empty(const list_head* h) { return h->next == h; }
inline void list_add_tail(list_head* n, list_head* h) {
    n->prev = h->prev;
    n->next = h;
    h->prev->next = n;
    h->prev = n;
}
inline void list_del(list_head* n) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->next = n->prev = n;
}

constexpr std::uint16_t ENTRY_HANDLED = 0xFFFF;

struct var_entry_t {
    std::uint16_t handled;
    std::uint16_t num;
    raw_var_t var;
    list_head list;
};

inline var_entry_t* entry_of(list_head* l) {
    return reinterpret_cast<var_entry_t*>(reinterpret_cast<char*>(l) - offsetof(var_entry_t, list));
}

#define NVK_FOR_EACH_ENTRY(e, head) \
    for (::nvk::list_head* e##_l = (head)->next, *e##_n = e##_l->next; e##_l != (head); e##_l = e##_n, e##_n = e##_l->next) \
        if (::nvk::var_entry_t* e = ::nvk::entry_of(e##_l); e)

}  // namespace nvk
