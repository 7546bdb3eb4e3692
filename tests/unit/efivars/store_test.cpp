/*
 * Checks the variable store against an in-memory model of the firmware variable directory instead
 * of the real one. A typical test seeds the model with add, calls store functions, then compares
 * the returned status, the model's records or write log, and the text printed to stdout. Calls
 * that print are bracketed by capture and captured, which must be paired before the next capture
 * starts. Faults set on the model make chosen reads or writes fail or come up short. The last test
 * installs a separate model for each case and has to put the fixture's own back.
 */
#include "efivars/efichar.h"
#include "efivars/state.h"
#include "efivars/store.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nvk;
using namespace nvktest;

class NvkStore : public StoreFixture {};

TEST_F(NvkStore, ReadVariableMovesWholeRecord) {
    add("Timeout", kGlobal, u16le(5));
    raw_var_t r{};
    // The store is addressed by directory name, which is the variable name, a dash and the GUID
    // text, while the name inside the record is "Timeout" alone.
    EXPECT_EQ(read_variable(gdir("Timeout").c_str(), &r), EFI_SUCCESS);
    EXPECT_EQ(var_name_text(&r), "Timeout");
    EXPECT_EQ(r.DataSize, 2u);
    EXPECT_EQ(r.Attributes, 7u);
}

TEST_F(NvkStore, ReadFailuresAreReported) {
    add("Timeout", kGlobal, u16le(5));
    add("Lang", kGlobal, kEng);
    // Three distinct failures are set up: Timeout opens but yields 1042 of the 2084 record bytes,
    // Lang opens but its read fails with error 5, and Missing fails at open with error 2. All
    // three must map to the same status, so the printed text is what tells them apart.
    model.faults.short_read_on.insert("Timeout");
    model.faults.fail_read_on.insert("Lang");
    raw_var_t r{};
    capture();
    EXPECT_EQ(read_variable(gdir("Timeout").c_str(), &r), EFI_INVALID_PARAMETER);
    EXPECT_EQ(read_variable(gdir("Lang").c_str(), &r), EFI_INVALID_PARAMETER);
    EXPECT_EQ(read_variable(gdir("Missing").c_str(), &r), EFI_INVALID_PARAMETER);
    std::string out = captured();
    // The match stops at "no(" because a short read is not tied to a particular error number here.
    EXPECT_NE(out.find("read(" + gdir("Timeout") + ") expect size(2084) ret actual size(1042) no("), std::string::npos)
        << out;
    EXPECT_NE(out.find("read(" + gdir("Lang") + ") expect size(2084) ret actual size(0) no(5) !"), std::string::npos);
    EXPECT_NE(out.find("read_variable open(/sys/firmware/efi/vars/" + gdir("Missing") + "/raw_var) ret(-1) no(2) "),
              std::string::npos);
}

TEST_F(NvkStore, CreateOrEditPicksTheRightFile) {
    add("Timeout", kGlobal, u16le(5));
    raw_var_t edit = make_var("Timeout", kGlobal, u16le(9));
    raw_var_t fresh = make_var("Lang", kGlobal, kEng);
    EXPECT_EQ(create_or_edit_variable(&edit), EFI_SUCCESS);
    EXPECT_EQ(create_or_edit_variable(&fresh), EFI_SUCCESS);
    // Only the two store calls appear in the log, since add seeds the model without logging. The
    // existing Timeout must go through its own raw_var file and the absent Lang through new_var.
    ASSERT_EQ(model.log.size(), 2u);
    EXPECT_EQ(model.log[0], "raw_var " + gdir("Timeout") + " ok");
    EXPECT_EQ(model.log[1], "new_var " + gdir("Lang") + " ok");
    EXPECT_EQ(data_of(gdir("Timeout")), u16le(9));
    EXPECT_EQ(data_of(gdir("Lang")), kEng);
}

TEST_F(NvkStore, CreateDeleteEditAndRefusals) {
    raw_var_t v = make_var("Boot0001", kGlobal, disk_option("disk", 1));
    EXPECT_EQ(create_variable(&v), EFI_SUCCESS);
    capture();
    EXPECT_EQ(create_variable(&v), EFI_INVALID_PARAMETER);  // exists: the interface refuses
    std::string out = captured();
    EXPECT_NE(out.find("write(" + gdir("Boot0001") + ") ret expect size(2084) ret actual size(0) no(22) !"),
              std::string::npos)
        << out;
    // Byte 10 lies in the description: 4 attribute bytes and 2 length bytes put "disk" at offset
    // 6, two bytes per character, so 10 is the low byte of "s". Flipping bit 0 turns it into "r",
    // which changes the data but keeps the load option well formed for the edit.
    v.Data[10] ^= 1;
    EXPECT_EQ(edit_variable(&v), EFI_SUCCESS);
    EXPECT_EQ(data_of(gdir("Boot0001"))[10], static_cast<char>(v.Data[10]));
    EXPECT_EQ(delete_variable(&v), EFI_SUCCESS);
    EXPECT_FALSE(has(gdir("Boot0001")));
    capture();
    EXPECT_EQ(edit_variable(&v), EFI_INVALID_PARAMETER);  // gone: open fails
    EXPECT_NE(captured().find("write_variable(" + gdir("Boot0001") + ") open("), std::string::npos);

    // Null arguments must be refused before anything reaches the interface, so the write counter
    // may not move.
    const long writes = model.writes;
    EXPECT_EQ(create_variable(nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(delete_variable(nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(edit_variable(nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(write_variable(nullptr, &v), EFI_INVALID_PARAMETER);
    EXPECT_EQ(model.writes, writes);
}

TEST_F(NvkStore, ShortWriteIsAFailure) {
    // The write takes 1042 of 2084 bytes. A partial count has to be treated as failure, although
    // the file did open.
    model.faults.short_write_at = 1;
    raw_var_t v = make_var("Lang", kGlobal, kEng);
    capture();
    EXPECT_EQ(create_variable(&v), EFI_INVALID_PARAMETER);
    EXPECT_NE(captured().find("ret actual size(1042)"), std::string::npos);
}

TEST_F(NvkStore, GlobalVariablesByName) {
    char path[128];
    make_gvar_path(path, sizeof path, "BootOrder");
    EXPECT_STREQ(path, "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c");
    make_alt_gvar_path(path, sizeof path, "AltBootOrder");
    EXPECT_STREQ(path, "AltBootOrder-d665f20a-f2b7-485e-a321-542a196f40c7");
    capture();
    // A zero-sized buffer has no room even for a terminator, so the call must report the parameter
    // rather than write to path.
    make_gvar_path(path, 0, "BootOrder");
    EXPECT_NE(captured().find("Error: invalid parameter make_gvar_path("), std::string::npos);

    capture();
    // An absent variable gives -1, which no 16-bit value can equal, so callers can tell it from
    // stored data. The later 0x1234 is stored as bytes 34 12 and must come back in host order.
    EXPECT_EQ(read_gvar2u16("BootCurrent"), -1);
    captured();
    add("BootCurrent", kGlobal, u16le(0x1234));
    EXPECT_EQ(read_gvar2u16("BootCurrent"), 0x1234);

    raw_var_t* rec = nullptr;
    capture();
    EXPECT_NE(load_globle_var(&rec, "BootOrder"), EFI_SUCCESS);
    captured();
    // A failed load leaves the caller's pointer null. A successful one hands over an allocated
    // record that the caller deletes, as the end of this test does.
    EXPECT_EQ(rec, nullptr);
    add("AltBootOrder", kAltGuid, order_data({2, 1}));
    EXPECT_EQ(load_alt_globle_var(&rec, "AltBootOrder"), EFI_SUCCESS);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->DataSize, 4u);
    delete rec;
}

TEST_F(NvkStore, ListingsAreSortedAndFiltered) {
    add("Timeout", kGlobal, u16le(5));
    add("Boot0002", kGlobal, disk_option("b", 2));
    add("Boot0001", kVendor, disk_option("a", 1));
    add("BootOrder", kGlobal, order_data({1, 2}));
    add("BootCurrent", kGlobal, u16le(1));
    add("Bootabcd", kGlobal, disk_option("c", 3));
    std::vector<std::string> names;
    // The order is by byte value, so digits sort before capitals and capitals before small
    // letters: Boot0001, Boot0002, BootCurrent, BootOrder, Bootabcd, Timeout. The strict
    // comparison below also rules out duplicates.
    ASSERT_EQ(read_var_names(names, select_all_var_names), 6);
    EXPECT_EQ(names.front(), "Boot0001-44332211-6655-8877-99aa-bbccddeeff00");
    EXPECT_EQ(names.back(), gdir("Timeout"));
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LT(std::strcmp(names[i - 1].c_str(), names[i].c_str()), 0);
    // The vector is reused, so the call must replace its contents: had it appended, index 2 would
    // still hold BootCurrent. The filter keeps names with four hex digits after "Boot", in either
    // letter case and under any GUID, which drops BootOrder and BootCurrent.
    ASSERT_EQ(read_var_names(names, select_boot_var_names), 3);
    EXPECT_EQ(names[2], gdir("Bootabcd"));

    capture();
    EXPECT_EQ(read_var_names_by_path("/sys/firmware/efi/vars/nothere", names, nullptr), -1);
    EXPECT_NE(captured().find("Error: scandir(/sys/firmware/efi/vars/nothere) failed."), std::string::npos);
}

TEST_F(NvkStore, ClassLoadersNumberEntries) {
    add("Boot000A", kGlobal, disk_option("a", 1));
    add("Bootabcd", kGlobal, disk_option("c", 3));
    list_head l;
    list_init(&l);
    ASSERT_EQ(load_boot_vars(&l), EFI_SUCCESS);
    ASSERT_EQ(list_count(&l), 2u);
    // Entries are found by the number scanned from the name as hex, so 000A becomes 10 and
    // lower-case abcd becomes 0xABCD.
    EXPECT_NE(get_var_entry_by_order(&l, 0x000A), nullptr);
    EXPECT_NE(get_var_entry_by_order(&l, 0xABCD), nullptr);
    EXPECT_EQ(get_var_entry_by_order(&l, 1), nullptr);
    // a name that does not scan with the class format
    var_entry_t* bad = alloc_entry();
    set_var_name(&bad->var, "Bootxyz1");
    list_add_tail(&bad->list, &l);
    EXPECT_EQ(set_var_nums("Boot%04X", &l), EFI_INVALID_PARAMETER);
    // The hand-made entry was linked into the list, so this one call releases it together with the
    // loaded ones.
    free_entry_list(&l);
    EXPECT_TRUE(list_empty(&l));
}

TEST_F(NvkStore, EmptyClassesWarnOrStaySilent) {
    list_head l;
    list_init(&l);
    capture();
    // An empty class is a success in all three loaders; they differ only in whether they print a
    // warning.
    EXPECT_EQ(load_boot_vars(&l), EFI_SUCCESS);
    EXPECT_EQ(captured(), "");
    capture();
    EXPECT_EQ(load_driver_vars(&l), EFI_SUCCESS);
    EXPECT_EQ(load_alt_boot_vars(&l), EFI_SUCCESS);
    std::string out = captured();
    EXPECT_NE(out.find("warning: could not found DriverXXXX option!\n"), std::string::npos);
    EXPECT_NE(out.find("warning: could not find AltBootXXXX option!\n"), std::string::npos);
    EXPECT_TRUE(list_empty(&l));
}

TEST_F(NvkStore, ReadVarsStopsAtFirstUnreadable) {
    add("Boot0001", kGlobal, disk_option("a", 1));
    add("Boot0002", kGlobal, disk_option("b", 2));
    add("Boot0003", kGlobal, disk_option("c", 3));
    model.faults.short_read_on.insert("Boot0002");
    list_head l;
    list_init(&l);
    capture();
    EXPECT_EQ(load_boot_vars(&l), EFI_INVALID_PARAMETER);
    captured();
    // Loading follows the sorted names, so Boot0001 is already linked when Boot0002 fails, and
    // Boot0003 is not added. The partial list stays with the caller, who must free it even after
    // an error.
    ASSERT_EQ(list_count(&l), 1u);
    EXPECT_EQ(var_name_text(&entry_of(l.next)->var), "Boot0001");
    free_entry_list(&l);
}

TEST_F(NvkStore, DelVarReportsFailure) {
    var_entry_t* e = alloc_entry();
    e->var = make_var("Boot0009", kGlobal, "x");
    capture();
    // The model holds no Boot0009, so the deletion fails. The entry still belongs to the caller
    // afterwards and is deleted below.
    EXPECT_NE(del_var(e), EFI_SUCCESS);
    EXPECT_NE(captured().find("delete entry(Boot0009) failed ! \n"), std::string::npos);
    delete e;
}

TEST_F(NvkStore, SlashInANameNeverLeavesTheVariableDirectory) {
    // The interface shows "a/b" as "a!b"; edits go to that directory.
    add("../../etc/x", kGlobal, "old");
    ASSERT_TRUE(has("..!..!etc!x-8be4df61-93ca-11d2-aa0d-00e098032b8c"));
    raw_var_t v = make_var("../../etc/x", kGlobal, "new");
    EXPECT_EQ(create_or_edit_variable(&v), EFI_SUCCESS);
    ASSERT_EQ(model.log.size(), 1u);
    EXPECT_EQ(model.log[0], "raw_var ..!..!etc!x-8be4df61-93ca-11d2-aa0d-00e098032b8c ok");
    EXPECT_EQ(data_of("..!..!etc!x-8be4df61-93ca-11d2-aa0d-00e098032b8c"), "new");
    raw_var_t r{};
    capture();
    // read_variable takes a directory name, not a variable name, so a slash here is refused
    // instead of being turned into "!".
    EXPECT_EQ(read_variable("../x-8be4df61-93ca-11d2-aa0d-00e098032b8c", &r), EFI_INVALID_PARAMETER);
    EXPECT_NE(captured().find("Error: invalid variable directory name(../x-"), std::string::npos);
}

TEST_F(NvkStore, EmulatedInterfaceChecksContentLikeTheKernel) {
    // Each malformed option breaks one rule: this one has a device path without an end node.
    Bytes no_end = load_option(1, "x", node_pci(1, 0));
    Bytes long_fpl = disk_option("x", 1);
    // Byte 4 is the low byte of the path length, right after the 4 attribute bytes, so the
    // declared length no longer matches the path that follows.
    long_fpl[4] = static_cast<char>(0xf0);
    // The description bytes are a, 0, b, which leaves it without a two-byte terminator. The
    // explicit count of 3 is needed because the literal contains a zero.
    Bytes no_desc_end = u32le(1) + u16le(0) + Bytes("a\0b", 3);
    struct {
        const char* name;
        efi_guid_t guid;
        Bytes data;
        bool accepted;
    } cases[] = {
        {"Boot0001", kGlobal, disk_option("ok", 1), true},
        {"Boot0001", kGlobal, no_end, false},
        {"Boot0002", kGlobal, long_fpl, false},
        {"Boot0003", kGlobal, no_desc_end, false},
        {"Boot0004", kGlobal, "short", false},
        {"Boot00011", kGlobal, disk_option("ok", 1), false},
        {"BootFoo", kGlobal, "anything", true},
        {"Driver0001", kGlobal, no_end, false},
        {"Boot0001", kVendor, no_end, true},
        {"BootOrder", kGlobal, "\x01\x00\x02", false},
        {"BootNext", kGlobal, u16le(1), true},
        {"Timeout", kGlobal, "\x01\x00\x00", false},
        {"Lang", kGlobal, "eng", false},
        {"Lang", kGlobal, kEng, true},
        {"ConOut", kGlobal, node_pci(2, 0) + node_end(), true},
        {"ConOut", kGlobal, node_pci(2, 0), false},
    };
    // Each case gets an empty model, because Boot0001 occurs several times and a second create of
    // an existing variable would be refused for that reason alone. The vendor case shows that the
    // same bytes rejected under the global GUID pass under another one.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.accepted));
        emu::VarStoreModel m;
        ModelIo mio(m);
        set_store_io(&mio);
        raw_var_t v = make_var(c.name, c.guid, c.data);
        capture();
        efi_status_t st = create_variable(&v);
        captured();
        EXPECT_EQ(st == EFI_SUCCESS, c.accepted);
        // A refused create must leave nothing behind, not even a partial record.
        EXPECT_EQ(m.vars().size(), c.accepted ? 1u : 0u);
    }
    // The last loop-local ModelIo is already destroyed, so the store must be pointed at the
    // fixture's object again.
    set_store_io(&io);
}
