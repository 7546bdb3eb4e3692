/*
 * Exercises the editing of boot order variables, whose data is a packed row of 16 bit numbers:
 * removing, inserting, searching and refusing what does not fit. The functions change a raw_var_t
 * in place, and nums() unpacks it for comparison. add_boot_order() adds an offset to the position,
 * taken from the booted entry at its first call and then kept in global state. Tests therefore
 * call free_run_state() wherever a fresh offset is needed.
 */
#include "efivars/order.h"
#include "efivars/state.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace nvk;
using namespace nvktest;

namespace {
// Reads through order_count() and order_at(), so the length comes from DataSize and not from the
// size of the data field.
std::vector<std::uint16_t> nums(const raw_var_t& o) {
    std::vector<std::uint16_t> v;
    for (std::size_t i = 0; i < order_count(&o); ++i) v.push_back(order_at(&o, i));
    return v;
}
using V = std::vector<std::uint16_t>;
}  // namespace

// Clears the run state on both sides of a test, because the kept boot offset would shift the
// insert positions of whatever runs next.
class NvkOrder : public ::testing::Test {
protected:
    void SetUp() override { free_run_state(); }
    void TearDown() override { free_run_state(); }
};

TEST_F(NvkOrder, RemoveAndInsert) {
    raw_var_t o = make_var("BootOrder", kGlobal, order_data({1, 2, 1, 3}));
    // Removal takes out every occurrence: {1, 2, 1, 3} becomes {2, 3}, not {2, 1, 3}.
    EXPECT_EQ(rmv_from_order(&o, 1), EFI_SUCCESS);
    EXPECT_EQ(nums(o), (V{2, 3}));
    EXPECT_EQ(add2order_by_pos(9, 1, &o), EFI_SUCCESS);
    EXPECT_EQ(add2order_by_pos(8, 100, &o), EFI_SUCCESS);  // clamped to the end
    EXPECT_EQ(nums(o), (V{2, 9, 3, 8}));
    EXPECT_EQ(o.DataSize, 8u);
    EXPECT_EQ(find_orderidx_by_varnum(&o, 3), 2u);
    // A number that is not in the order gives 0, the same answer as one in first place, so the
    // result alone does not prove presence.
    EXPECT_EQ(find_orderidx_by_varnum(&o, 77), 0u);

    raw_var_t empty = make_var("BootOrder", kGlobal, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(rmv_from_order(&empty, 1), EFI_SUCCESS);
    // A position past the end is clamped while it lies below 512, the number of entries 1024 bytes
    // can hold; 512 itself is an error.
    EXPECT_EQ(add2order_by_pos(1, 512, &o), EFI_INVALID_PARAMETER);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("all order data was already deleted.\n"), std::string::npos);
    EXPECT_NE(out.find("Error: order index(512) out of range! \n"), std::string::npos);
}

// 512 numbers of 2 bytes fill the 1024 byte data field completely. Status and Attributes lie
// directly behind it in the record, so their marker values reveal an insertion that ran over the
// end.
TEST_F(NvkOrder, FullOrderRefusesInsertion) {
    V all;
    for (std::uint16_t i = 0; i < 512; ++i) all.push_back(i);
    raw_var_t o = make_var("BootOrder", kGlobal, order_data(all));
    o.Status = 0x1122334455667788ULL;
    o.Attributes = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(add2order_by_pos(0xBEEF, 0, &o), EFI_INVALID_PARAMETER);
    EXPECT_EQ(add_boot_order(&o, 3, 0xBEEF, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(add_alt_boot_order(&o, 600, 0xBEEF), EFI_INVALID_PARAMETER);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.DataSize, 1024u);
    EXPECT_EQ(nums(o), all);
    EXPECT_EQ(o.Status, 0x1122334455667788ULL);
    EXPECT_EQ(o.Attributes, 7u);
}

// The machine's order, the booted number, the image numbers to insert one after another, and the
// order that must result.
struct OffsetCase {
    const char* what;
    V order;
    int current;
    V image;
    V expect;
};

// With order {4, 5} and 5 booted the offset is 1, so 0xA goes to 1 + 0 and 0xB to 1 + 1, giving
// {4, 0xA, 0xB, 5}. A booted number missing from the order gives offset 0, and the image entries
// come first.
TEST_F(NvkOrder, BootCurrentOffset) {
    const OffsetCase cases[] = {
        {"in front of the booted entry", {4, 5}, 5, {0xA, 0xB}, {4, 0xA, 0xB, 5}},
        {"booted entry gone", {4, 5}, 9, {0xA, 0xB}, {0xA, 0xB, 4, 5}},
        {"empty order", {}, 5, {0xA, 0xB}, {0xA, 0xB}},
        {"booted entry last of many", {1, 2, 3}, 3, {7}, {1, 2, 7, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        free_run_state();
        raw_var_t o = make_var("BootOrder", kGlobal, order_data(c.order));
        testing::internal::CaptureStdout();
        for (std::size_t i = 0; i < c.image.size(); ++i) ASSERT_EQ(add_boot_order(&o, i, c.image[i], c.current), EFI_SUCCESS);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(nums(o), c.expect);
        EXPECT_NE(out.find("OrderNums: "), std::string::npos);
    }
    // the offset is taken once per run
    free_run_state();
    raw_var_t o = make_var("BootOrder", kGlobal, order_data({4, 5}));
    testing::internal::CaptureStdout();
    add_boot_order(&o, 0, 0xA, 5);
    EXPECT_EQ(pxe_boot_idx, 1);
    // Entry 4 stands at index 0, but the offset 1 from the first call still applies. So 0xB goes
    // to position 1 and pushes 0xA back. The printed count is the one before the insertion.
    add_boot_order(&o, 0, 0xB, 4);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "OrderNums: 2   position: 1\nOrderNums: 3   position: 1\n");
    EXPECT_EQ(nums(o), (V{4, 0xB, 0xA, 5}));
}
