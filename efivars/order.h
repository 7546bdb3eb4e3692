// Editing order records (BootOrder, AltBootOrder, DriverOrder): an array
// of 16-bit numbers in Data, DataSize twice the count, 512 numbers at most.
#pragma once

#include "efi_types.h"

namespace nvk {

std::size_t order_count(const raw_var_t* order);
std::uint16_t order_at(const raw_var_t* order, std::size_t i);

efi_status_t rmv_from_order(raw_var_t* order, std::uint16_t num);
efi_status_t add2order_by_pos(std::uint16_t num, std::size_t index, raw_var_t* order);
// Inserts at i plus the BootCurrent offset taken at the first call of a run.
efi_status_t add_boot_order(raw_var_t* order, std::size_t i, std::uint16_t num, int cur);
efi_status_t add_alt_boot_order(raw_var_t* order, std::size_t i, std::uint16_t num);
std::size_t find_orderidx_by_varnum(const raw_var_t* order, std::uint16_t num);

}  // namespace nvk
