/*
 * Edits an order record in place: the numbers lie in Data as pairs of bytes, low byte first, and
 * DataSize alone tells how many of them count. Removal and insertion work through the same
 * one-slot reader and writer, then set DataSize anew. The two add functions turn a position in the
 * image order into one in the local record; add_boot_order also shifts it by an offset kept in
 * shared state.
 */
#include "order.h"

#include "state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace nvk {

std::size_t order_count(const raw_var_t* order) {
    if (!order) return 0;
    // An odd last byte is dropped: DataSize 5 gives 2 numbers.
    return static_cast<std::size_t>(std::min<std::uint64_t>(order->DataSize / 2, MAX_ORDER_NUMS));
}

std::uint16_t order_at(const raw_var_t* order, std::size_t i) {
    return static_cast<std::uint16_t>(order->Data[2 * i] | (order->Data[2 * i + 1] << 8));
}

namespace {
void order_set(raw_var_t* order, std::size_t i, std::uint16_t v) {
    order->Data[2 * i] = static_cast<std::uint8_t>(v & 0xff);
    order->Data[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

efi_status_t rmv_from_order(raw_var_t* order, std::uint16_t num) {
    if (!order) return EFI_INVALID_PARAMETER;
    std::size_t count = order_count(order);
    if (count == 0) {
        std::printf("all order data was already deleted.\n");
        return EFI_SUCCESS;
    }
    std::size_t k = 0;
    // Numbers that stay slide down over the gaps, and repeats of num go too: {3,1,3} without 3
    // leaves {1}, DataSize 2 and four zeroed bytes.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t v = order_at(order, i);
        if (v != num) order_set(order, k++, v);
    }
    std::memset(order->Data + 2 * k, 0, 2 * (count - k));
    order->DataSize = 2 * k;
    return EFI_SUCCESS;
}

efi_status_t add2order_by_pos(std::uint16_t num, std::size_t index, raw_var_t* order) {
    if (!order) return EFI_INVALID_PARAMETER;
    if (index >= MAX_ORDER_NUMS) {
        std::printf("Error: order index(%u) out of range! \n", static_cast<unsigned>(index));
        return EFI_INVALID_PARAMETER;
    }
    std::size_t count = order_count(order);
    if (count >= MAX_ORDER_NUMS) {
        std::printf("Error: order is full, number(%04X) can not be added! \n", num);
        return EFI_INVALID_PARAMETER;
    }
    index = std::min(index, count);
    // Shifts from the end so that no number is overwritten before it has moved: 7 at index 1 turns
    // {3,1} into {3,7,1}.
    for (std::size_t i = count; i > index; --i) order_set(order, i, order_at(order, i - 1));
    order_set(order, index, num);
    order->DataSize = 2 * (count + 1);
    return EFI_SUCCESS;
}

std::size_t find_orderidx_by_varnum(const raw_var_t* order, std::uint16_t num) {
    std::size_t count = order_count(order);
    for (std::size_t i = 0; i < count; ++i)
        if (order_at(order, i) == num) return i;
    // An absent number also gives 0, the front of the order.
    return 0;
}

efi_status_t add_boot_order(raw_var_t* order, std::size_t i, std::uint16_t num, int cur) {
    if (!order) return EFI_INVALID_PARAMETER;
    // Looked up before the first insertion, since insertions move cur. Found at index 1, it sends
    // position 0 to 1 and position 1 to 2.
    if (!get_pxe_boot_idx_flg) {
        pxe_boot_idx = static_cast<int>(find_orderidx_by_varnum(order, static_cast<std::uint16_t>(cur)));
        get_pxe_boot_idx_flg = true;
    }
    std::size_t count = order_count(order);
    std::size_t pos = i + static_cast<std::size_t>(pxe_boot_idx);
    std::printf("OrderNums: %d   position: %d\n", static_cast<int>(count), static_cast<int>(pos));
    return add2order_by_pos(num, std::min(pos, count), order);
}

efi_status_t add_alt_boot_order(raw_var_t* order, std::size_t i, std::uint16_t num) {
    if (!order) return EFI_INVALID_PARAMETER;
    std::size_t count = order_count(order);
    std::printf("OrderNums: %d   position: %d\n", static_cast<int>(count), static_cast<int>(i));
    return add2order_by_pos(num, std::min(i, count), order);
}

}  // namespace nvk
