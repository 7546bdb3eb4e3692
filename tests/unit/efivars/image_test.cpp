/*
 * Backs up variables from the emulated store into an image file and reads such images back,
 * checking the exact bytes, the policy filter, the cleanup after a failure and the loader's
 * refusals. A test fills the store with add(), loads a policy, then calls backup() or writes a
 * handmade image for load_img_vars(). The loader files its result in the global img_ lists and
 * order pointers, and the policy lives in the global ini_config list. Loops that load several
 * images or policies therefore drop the earlier state first, or one case would leak into the next.
 */
#include "efivars/efichar.h"
#include "efivars/image.h"
#include "efivars/policy.h"
#include "efivars/state.h"
#include "efivars/store.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nvk;
using namespace nvktest;

class NvkImage : public StoreFixture {
protected:
    // Collects the store's variable names without a policy filter; the choice of what goes into
    // the image is left to read_write_vars(). A negative count from read_var_names() is recorded
    // as a test failure but does not stop the call.
    efi_status_t backup(const std::string& path) {
        std::vector<std::string> names;
        EXPECT_GE(read_var_names(names, select_all_var_names), 0);
        return read_write_vars(path.c_str(), names);
    }
    bool exists(const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0;
    }
    // Lists the directory through the program's own PosixStoreIo, so a partial or temporary file
    // left beside the image raises the count as well. A finished backup gives 1, the image itself;
    // a failed one must give 0.
    std::size_t leftovers() {  // files in the test directory besides the policy
        std::vector<DirItem> items;
        int err = 0;
        PosixStoreIo().list_dir(dir, items, err);
        std::size_t n = 0;
        for (auto& i : items)
            if (i.name != "." && i.name != ".." && i.name != "policy.ini") ++n;
        return n;
    }
};

// Pins the file layout to fixed offsets: a 20 byte header, then records of 2084 bytes. A change in
// field order, padding or integer width breaks old images and shows up here.
TEST_F(NvkImage, GoldenBytesOfASmallBackup) {
    add("Timeout", kGlobal, u16le(5));
    add("Boot0001", kGlobal, "AB", 3);
    add("Boot0000", kVendor, "C");
    policy("AllBackup=1\n");
    const std::string img = dir + "/img";
    capture();
    ASSERT_EQ(backup(img), EFI_SUCCESS);
    std::string out = captured();
    EXPECT_NE(out.find("Info:read efi variable(Boot0001) successfully ! \n"), std::string::npos);
    EXPECT_NE(out.find("Info: write efi variable(Timeout) to img successfully ! \n"), std::string::npos);

    Bytes b = read_file(img);
    // Three records give 20 + 6252 = 6272 bytes.
    ASSERT_EQ(b.size(), 20u + 3 * 2084);
    // The length 16 is passed because the literal holds NUL bytes that would otherwise end it
    // early. Nine letters and five zero bytes fill offsets 0 to 13, the version byte 1 is at 14, a
    // zero at 15, and the little-endian size of the records follows at 16.
    EXPECT_EQ(b.substr(0, 20), Bytes("UEFINVRAM\0\0\0\0\0\x01\x00", 16) + u32le(3 * 2084));
    // records in byte order of the directory names
    Bytes r1 = b.substr(20, 2084);
    // Timeout was added first, yet Boot0000 leads because the names are sorted. Eight characters
    // and the terminator make 9 units, or 18 bytes.
    EXPECT_EQ(r1.substr(0, 18), ucs2("Boot0000"));
    // The name field takes 1024 bytes, so the GUID starts right behind it.
    EXPECT_EQ(r1.substr(1024, 4), Bytes("\x11\x22\x33\x44", 4));
    Bytes r2 = b.substr(20 + 2084, 2084);
    EXPECT_EQ(r2.substr(0, 18), ucs2("Boot0001"));
    EXPECT_EQ(r2.substr(1024, 16), Bytes("\x61\xdf\xe4\x8b\xca\x93\xd2\x11\xaa\x0d\x00\xe0\x98\x03\x2b\x8c", 16));
    // The data length counts the two bytes of AB, not the padded field.
    EXPECT_EQ(r2.substr(1040, 8), u64le(2));
    EXPECT_EQ(r2.substr(1048, 3), Bytes("AB\0", 3));
    // The data field is 1024 bytes long whatever the value's size, so the status sits at 1048 +
    // 1024 = 2072 and the attributes at 2080.
    EXPECT_EQ(r2.substr(2072, 8), u64le(0));
    EXPECT_EQ(r2.substr(2080, 4), u32le(3));
    EXPECT_EQ(b.substr(20 + 2 * 2084, 16), ucs2("Timeout"));
    // A record in the image is the store's own record byte for byte, including the padding.
    EXPECT_EQ(state().at(gdir("Boot0001")), r2);
    struct stat st;
    ASSERT_EQ(::stat(img.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by root only";
}

// Lang and Key0001 are held back by their own 0 although Other=1 would admit them, and Timeout
// enters through Other alone. BootCurrent is saved although no policy line names it.
TEST_F(NvkImage, PolicySelectsWhatIsBackedUp) {
    add("Timeout", kGlobal, u16le(5));
    add("Lang", kGlobal, kEng);
    add("Boot0001", kGlobal, disk_option("a", 1));
    add("BootOrder", kGlobal, order_data({1}));
    add("BootCurrent", kGlobal, u16le(1));
    add("Key0001", kGlobal, "k");
    policy("BootXXXX=1\nBootOrder=1\nOther=1\nLang=0\nKeyXXXX=0\n");
    g_debug = true;
    capture();
    ASSERT_EQ(backup(dir + "/img"), EFI_SUCCESS);
    std::string out = captured();
    EXPECT_NE(out.find("(BootCurrent) will be backuped.\n"), std::string::npos);
    // The image is checked by loading it again, so this test depends on the loader as well as on
    // the writer.
    load_img_vars((dir + "/img").c_str());
    std::vector<std::string> got;
    for (list_head* l : {&img_boot_entry_list, &img_other_entry_list})
        NVK_FOR_EACH_ENTRY(e, l) { got.push_back(var_name_text(&e->var)); }
    // The boot list is walked before the other list, which fixes the order expected here.
    // BootOrder is missing because the loader keeps it behind img_boot_order_var instead of in a
    // list.
    EXPECT_EQ(got, (std::vector<std::string>{"Boot0001", "BootCurrent", "Timeout"}));
    EXPECT_NE(img_boot_order_var, nullptr);
}

// The old file is 20860 bytes long and the new image needs 2104. Writing in place without cutting
// the file would leave old bytes at the end, and the exact size comparison would catch that.
TEST_F(NvkImage, BackupOverALargerImageAndEmptyPolicy) {
    add("Timeout", kGlobal, u16le(5));
    const std::string img = dir + "/img";
    write_file(img, Bytes(10 * 2084 + 20, 'x'));
    policy("Other=1\n");
    capture();
    ASSERT_EQ(backup(img), EFI_SUCCESS);
    EXPECT_EQ(read_file(img).size(), 20u + 2084u);

    // The items of the first policy must go before the next one is read, otherwise Other=1 would
    // still select Timeout.
    free_config_list(&ini_config);
    policy("");
    ASSERT_EQ(backup(img), EFI_SUCCESS);
    captured();
    // A backup that selects nothing succeeds and writes a bare header with a record size of 0.
    EXPECT_EQ(read_file(img), Bytes("UEFINVRAM\0\0\0\0\0\x01\x00\0\0\0\0", 20));
    EXPECT_EQ(leftovers(), 1u);
}

// Runs two failures, one from the policy and one from the store, each first without and then with
// an older image at the target path. In the first, BootXXXX=1 has no BootOrder beside it, which
// makes the pair invalid.
TEST_F(NvkImage, FailedBackupLeavesNoPartialImage) {
    add("Boot0001", kGlobal, disk_option("a", 1));
    add("Timeout", kGlobal, u16le(5));
    const std::string img = dir + "/img";
    struct {
        const char* what;
        const char* policy;
        const char* fail_read;
        const char* message;
    } cases[] = {
        {"invalid pair", "BootXXXX=1\n", nullptr, "Error: backup-restore-policy configure is invalid!\n"},
        {"unreadable variable", "Other=1\nBootXXXX=1\nBootOrder=1\n", "Timeout",
         "ERROR: File size of Timeout-8be4df61-93ca-11d2-aa0d-00e098032b8c is invalid.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        free_config_list(&ini_config);
        policy(c.policy);
        // Faults stay in the model until removed, so one case's unreadable variable would
        // otherwise fail the next case for the wrong reason.
        model.faults.fail_read_on.clear();
        if (c.fail_read) model.faults.fail_read_on.insert(c.fail_read);
        ::unlink(img.c_str());
        capture();
        EXPECT_NE(backup(img), EFI_SUCCESS);
        EXPECT_NE(captured().find(c.message), std::string::npos);
        EXPECT_FALSE(exists(img));
        EXPECT_EQ(leftovers(), 0u);
        // an image from an earlier run goes too: no stale image stands in for the failed backup
        write_file(img, "old");
        capture();
        EXPECT_NE(backup(img), EFI_SUCCESS);
        captured();
        EXPECT_FALSE(exists(img));
        EXPECT_EQ(leftovers(), 0u);
    }
    capture();
    // The name list is empty, so the missing parent directory is what makes this call fail.
    EXPECT_NE(read_write_vars((dir + "/no/such/dir/img").c_str(), {}), EFI_SUCCESS);
    EXPECT_NE(captured().find("write_variable():open(" + dir + "/no/such/dir/img)\n"), std::string::npos);
}

// One damaged image: the complete file content and a piece of the output that the refusal must
// contain.
struct HeaderCase {
    const char* what;
    Bytes file;
    const char* message;
};

// Starts from one sound image and damages one property at a time, so each message can be tied to
// its own check. The second half leaves the header sound and damages a record.
TEST_F(NvkImage, HeaderCheck) {
    raw_var_t r = make_var("Timeout", kGlobal, u16le(1));
    Bytes good = image_bytes({r});
    // Works on a copy, so the patched byte of one case does not reach the others.
    auto with = [&](std::size_t off, char c) {
        Bytes b = good;
        b[off] = c;
        return b;
    };
    // A record size of 2084 is 0x0824. Clearing the low byte at offset 16 leaves 0x0800, printed
    // as 2048. Setting the top byte at 19 to 0x80 gives 0x80000824, printed as -2147481564 because
    // the field is shown as a signed number.
    const HeaderCase cases[] = {
        {"size rule", good + "x", "Error: The size of the image file is invalid.\n"},
        {"too short", good.substr(0, 19), "Error: The size of the image file is invalid.\n"},
        {"signature", with(3, 'X'), "Error: image format is invalid.\n"},
        {"signature tail", with(12, '!'), "Error: image format is invalid.\n"},
        {"version", with(14, 2), "Error: image format is invalid.\n"},
        {"reserved", with(15, 1), "Error: image format is invalid.\n"},
        {"data size", with(16, 0), "Error: the NVKEEPER_DATA_HEADER.data_size(2048)!=(2084).\n"},
        {"negative data size", with(19, '\x80'), "Error: the NVKEEPER_DATA_HEADER.data_size(-2147481564)!=(2084).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        free_run_state();
        std::string p = write_file(dir + "/h", c.file);
        capture();
        EXPECT_NE(load_img_vars(p.c_str()), EFI_SUCCESS);
        EXPECT_NE(captured().find(c.message), std::string::npos);
    }
    // Records no backup writes: a value longer than the record, a name
    // without its end. Refused before anything is filed.
    raw_var_t huge = r;
    // One byte more than the data field holds; the case with exactly VAR_DATA_SIZE pins the other
    // side of the limit.
    huge.DataSize = VAR_DATA_SIZE + 1;
    raw_var_t endless = r;
    // Every unit of the field is overwritten, so no terminator is left for a length scan to stop
    // at.
    for (auto& u : endless.VariableName) u = 'A';
    raw_var_t full = r;
    full.DataSize = VAR_DATA_SIZE;                       // exactly full: sound
    for (const auto& [what, rec, sound] : {std::tuple{"value past the record", huge, false},
                                           std::tuple{"name without end", endless, false},
                                           std::tuple{"value fills the record", full, true}}) {
        SCOPED_TRACE(what);
        free_run_state();
        // The tested record comes second, behind a sound one, so a loader that validated just the
        // first record would not pass.
        std::string p = write_file(dir + "/rec", image_bytes({make_var("Lang", kGlobal, "eng"), rec}));
        capture();
        EXPECT_EQ(load_img_vars(p.c_str()) == EFI_SUCCESS, sound);
        EXPECT_EQ(captured().find("Error: image format is invalid.\n") != std::string::npos, !sound);
    }
    capture();
    EXPECT_NE(load_img_vars((dir + "/none").c_str()), EFI_SUCCESS);
    EXPECT_NE(captured().find("Error: open(" + dir + "/none) failed. \n"), std::string::npos);

    free_run_state();
    std::string p = write_file(dir + "/empty", image_bytes({}));
    capture();
    // A header without records is a valid image: it loads with a notice, not an error.
    EXPECT_EQ(load_img_vars(p.c_str()), EFI_SUCCESS);
    EXPECT_NE(captured().find("Waring: the efi variable not found from image.\n"), std::string::npos);
    EXPECT_TRUE(list_empty(&img_other_entry_list));
}

// Mixes the classes in one image and checks where each record lands. Sorting goes by name: the
// second BootOrder carries kVendor and still replaces the one under kGlobal.
TEST_F(NvkImage, LoaderFilesRecordsByName) {
    std::vector<raw_var_t> recs = {
        make_var("Boot0003", kVendor, disk_option("a", 1)),
        make_var("BootOrder", kGlobal, order_data({3})),
        make_var("AltBoot0001", kAltGuid, disk_option("b", 2)),
        make_var("AltBootOrder", kAltGuid, order_data({1})),
        make_var("Driver000B", kGlobal, load_option(1, "drv", node_pci(1, 0) + node_end())),
        make_var("DriverOrder", kGlobal, order_data({0xb})),
        make_var("Timeout", kGlobal, u16le(3)),
        make_var("BootOrder", kVendor, order_data({7, 3})),  // the later order record wins
    };
    std::string p = write_file(dir + "/img", image_bytes(recs));
    g_debug = true;
    capture();
    ASSERT_EQ(load_img_vars(p.c_str()), EFI_SUCCESS);
    std::string out = captured();
    EXPECT_NE(out.find("----------------img option----------------\n"), std::string::npos);
    EXPECT_NE(out.find("-----------  BootOrder  -----------\n0007,0003\n"), std::string::npos);
    ASSERT_EQ(list_count(&img_boot_entry_list), 1u);
    // The digits in the name are read as hexadecimal, so Driver000B becomes number 11.
    EXPECT_EQ(entry_of(img_boot_entry_list.next)->num, 3);
    EXPECT_EQ(entry_of(img_driver_entry_list.next)->num, 0xB);
    EXPECT_EQ(list_count(&img_alt_boot_entry_list), 1u);
    EXPECT_EQ(list_count(&img_other_entry_list), 1u);
    ASSERT_NE(img_boot_order_var, nullptr);
    // Two numbers of two bytes each: this is the later record {7, 3}, not the earlier {3}, which
    // would be 2 bytes long.
    EXPECT_EQ(img_boot_order_var->DataSize, 4u);
    EXPECT_NE(img_alt_boot_order_var, nullptr);
    EXPECT_NE(img_driver_order_var, nullptr);
}
