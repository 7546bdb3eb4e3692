/*
 * Runs complete restores from an image into the emulated store and compares the store, the write
 * log and the printed messages with what must result. A test describes the machine with add(),
 * passes records and a policy to run(), and run() hands the image to rst_from_img(). Three rules
 * recur: equal content keeps the machine's entry number, network entries of the machine are kept
 * while those of the image are skipped, and a failed run returns the store to its earlier state.
 * The last test proves the rollback by failing the writes one by one.
 */
#include "efivars/efichar.h"
#include "efivars/policy.h"
#include "efivars/restore.h"
#include "efivars/state.h"
#include "efivars/store.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace nvk;
using namespace nvktest;

namespace {
using V = std::vector<std::uint16_t>;

// Unpacks little-endian pairs, so the bytes 04 00 give 4. The casts to unsigned char keep a byte
// such as 0xff from being sign extended and spoiling the other half. A single odd byte at the end
// is ignored.
V order_of(const Bytes& data) {
    V v;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        v.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8)));
    return v;
}

// rfind() with start position 0 can match at the very beginning only, which makes it a prefix
// test. It counts log lines by operation, for example those that begin with new_var.
std::size_t count_of(const std::vector<std::string>& log, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

const char* kBootPolicy = "BootXXXX=1\nBootOrder=1\n";
}  // namespace

// Wraps one restore in a call and keeps its printed text for said() and for failure messages. The
// store is not reset between two calls of run(), so a second run starts from what the first one
// left.
class NvkRestore : public StoreFixture {
protected:
    // Restores the image of `recs` with the policy; the output in `out`.
    efi_status_t run(const std::vector<raw_var_t>& recs, const std::string& pol) {
        // The list must be empty before the new policy loads, since the first item with a matching
        // name decides.
        free_config_list(&ini_config);
        policy(pol);
        std::string img = write_file(dir + "/img", image_bytes(recs));
        capture();
        efi_status_t st = rst_from_img(img.c_str());
        out = captured();
        return st;
    }
    bool said(const std::string& s) const { return out.find(s) != std::string::npos; }
    // Reads the order back from the store, so it shows what was really written and not what the
    // program holds in memory.
    V order(const std::string& d) const { return order_of(data_of(d)); }
    std::string out;
};

// The image's Boot0005 has the content of local Boot0001, and Boot0007 that of Boot0000. Nothing
// is created or deleted; the image order {5, 7} is translated into the local numbers {1, 0}.
TEST_F(NvkRestore, EqualDataUnderAnotherNumberReusesTheMachineNumber) {
    add("Boot0000", kGlobal, disk_option("A", 1));
    add("Boot0001", kGlobal, disk_option("B", 2));
    add("BootOrder", kGlobal, order_data({0, 1}));
    add("BootCurrent", kGlobal, u16le(0));
    ASSERT_EQ(run({make_var("Boot0005", kGlobal, disk_option("B", 2)), make_var("Boot0007", kGlobal, disk_option("A", 1)),
                   make_var("BootOrder", kGlobal, order_data({5, 7}))},
                  kBootPolicy),
              EFI_SUCCESS)
        << out;
    EXPECT_EQ(count_of(model.log, "new_var"), 0u);
    EXPECT_EQ(count_of(model.log, "del_var"), 0u);
    EXPECT_EQ(order(gdir("BootOrder")), (V{1, 0}));
    EXPECT_TRUE(said("Info: The same efi variable([img]0005 --> [local]Boot0001) is existed in the local machine.\n"));
    EXPECT_TRUE(said("Info: restore efi variable(BootOrder) from img successfully ! "));
}

// Number 1 of the image is taken by the machine's network entry, which must stay. Deleting the
// stale Boot0000 frees 0, the lowest free number, and the image's entry moves there. It is then
// placed in front of the booted entry 1, giving {0, 1}.
TEST_F(NvkRestore, StaleEntryIsDeletedAndItsNumberFreed) {
    add("Boot0000", kGlobal, disk_option("old", 1));
    add("Boot0001", kGlobal, pxe_option("PXE", 1));
    add("BootOrder", kGlobal, order_data({0, 1}));
    add("BootCurrent", kGlobal, u16le(1));
    const Bytes pxe = data_of(gdir("Boot0001"));
    ASSERT_EQ(run({make_var("Boot0001", kGlobal, disk_option("new", 3)), make_var("BootOrder", kGlobal, order_data({1}))},
                  kBootPolicy),
              EFI_SUCCESS)
        << out;
    EXPECT_TRUE(said("Info: The diff efi variable(Boot0000) is deleted in the local machine.\n"));
    EXPECT_EQ(data_of(gdir("Boot0000")), disk_option("new", 3));  // the image's Boot0001 under the freed number
    EXPECT_EQ(data_of(gdir("Boot0001")), pxe);
    EXPECT_EQ(order(gdir("BootOrder")), (V{0, 1}));
    // A negative distance means the deletion was logged before the creation. The reverse order
    // would write the new entry to a number still in use and then delete it.
    EXPECT_LT(std::find(model.log.begin(), model.log.end(), "del_var " + gdir("Boot0000") + " ok") -
                  std::find(model.log.begin(), model.log.end(), "new_var " + gdir("Boot0000") + " ok"),
              0);
}

// Image entry A equals local Boot0002 and keeps that number. C is new and keeps its image number
// 3, which is free here. The image's network entry is left out, while the machine's own, Boot0000,
// remains in the store and in the order.
TEST_F(NvkRestore, MachinePxeEntrySurvivesAndImagePxeIsNotCreated) {
    add("Boot0000", kGlobal, pxe_option("PXE local", 1));
    add("Boot0002", kGlobal, disk_option("A", 1));
    add("BootOrder", kGlobal, order_data({2, 0}));
    add("BootCurrent", kGlobal, u16le(2));
    const Bytes pxe = data_of(gdir("Boot0000"));
    ASSERT_EQ(run({make_var("Boot0000", kGlobal, disk_option("A", 1)), make_var("Boot0001", kGlobal, pxe_option("PXE img", 9)),
                   make_var("Boot0003", kGlobal, disk_option("C", 5)),
                   make_var("BootOrder", kGlobal, order_data({1, 0, 3}))},
                  kBootPolicy),
              EFI_SUCCESS)
        << out;
    EXPECT_EQ(data_of(gdir("Boot0000")), pxe);
    EXPECT_EQ(data_of(gdir("Boot0002")), disk_option("A", 1));
    EXPECT_EQ(data_of(gdir("Boot0003")), disk_option("C", 5));
    EXPECT_FALSE(has(gdir("Boot0001")));
    EXPECT_EQ(order(gdir("BootOrder")), (V{0, 2, 3}));
}

// Deleting the stale Boot0001 turns the order {4, 1, 5} into {4, 5}. The booted entry 5 is then at
// index 1, so the image entries 0 and 2 go to positions 1 and 2.
TEST_F(NvkRestore, RestoredEntriesGoInFrontOfTheBootedEntry) {
    add("Boot0001", kGlobal, disk_option("old", 7));
    add("Boot0004", kGlobal, pxe_option("PXE 1", 4));
    add("Boot0005", kGlobal, pxe_option("PXE 2", 5));
    add("BootOrder", kGlobal, order_data({4, 1, 5}));
    add("BootCurrent", kGlobal, u16le(5));
    ASSERT_EQ(run({make_var("Boot0000", kGlobal, disk_option("A", 1)), make_var("Boot0002", kGlobal, disk_option("B", 2)),
                   make_var("BootOrder", kGlobal, order_data({0, 2}))},
                  kBootPolicy),
              EFI_SUCCESS)
        << out;
    EXPECT_EQ(order(gdir("BootOrder")), (V{4, 0, 2, 5}));
    EXPECT_FALSE(has(gdir("Boot0001")));
    // The count 2 shows that the stale number had left the order before the first insertion.
    EXPECT_TRUE(said("OrderNums: 2   position: 1\n"));
}

// Both local entries hold content A, but the image has one such entry, which claims Boot0000; the
// second copy counts as stale and is deleted. Boot0009 is created although the image order does
// not list it, and it stays out of the order. A missing BootCurrent gives a warning, not a
// failure.
TEST_F(NvkRestore, EntriesOutsideTheOrderAndSecondCopiesOfTheSameContent) {
    add("Boot0000", kGlobal, disk_option("A", 1));
    add("Boot0003", kGlobal, disk_option("A", 1));  // second copy, claimed by nothing
    add("BootOrder", kGlobal, order_data({0, 3}));
    ASSERT_EQ(run({make_var("Boot0000", kGlobal, disk_option("A", 1)), make_var("Boot0009", kGlobal, disk_option("spare", 4)),
                   make_var("BootOrder", kGlobal, order_data({0}))},
                  kBootPolicy),
              EFI_SUCCESS)
        << out;
    EXPECT_TRUE(said("Warning: could not load BootCurrent option !\n"));
    EXPECT_TRUE(said("Info: Success to restore efi boot variable(Boot0009) which is not in boot order.\n"));
    EXPECT_FALSE(has(gdir("Boot0003")));
    EXPECT_EQ(data_of(gdir("Boot0009")), disk_option("spare", 4));
    EXPECT_EQ(order(gdir("BootOrder")), (V{0}));
}

// The image order names entry 3, for which the image has no record. The run must fail, and the
// comparison of the whole store shows that neither the boot class nor Timeout keeps a change.
TEST_F(NvkRestore, ImageOrderWithoutItsRecordFailsAndRollsBack) {
    add("Boot0000", kGlobal, disk_option("old", 1));
    add("BootOrder", kGlobal, order_data({0}));
    add("Timeout", kGlobal, u16le(5));
    auto before = state();
    EXPECT_NE(run({make_var("Boot0001", kGlobal, disk_option("new", 3)), make_var("BootOrder", kGlobal, order_data({1, 3})),
                   make_var("Timeout", kGlobal, u16le(1))},
                  std::string(kBootPolicy) + "Other=1\n"),
              EFI_SUCCESS);
    EXPECT_TRUE(said("Info: Delete the BootXXXX to roll back!"));
    EXPECT_TRUE(said("Info: Create the BootOrder to roll back!"));
    EXPECT_EQ(state(), before);
}

// Without BootOrder in the image there is nothing to build the new order from while the machine
// has one. The class is skipped and the run still succeeds; zero writes prove that nothing was
// changed and then put back.
TEST_F(NvkRestore, ClassLeftAloneWithoutImageOrder) {
    add("Boot0000", kGlobal, disk_option("old", 1));
    add("BootOrder", kGlobal, order_data({0}));
    auto before = state();
    EXPECT_EQ(run({make_var("Boot0001", kGlobal, disk_option("new", 3))}, kBootPolicy), EFI_SUCCESS) << out;
    EXPECT_EQ(state(), before);
    EXPECT_EQ(model.writes, 0);
}

// BootXXXX=1 without BootOrder is an invalid pair. Unlike a class that is not configured, it ends
// the restore with an error.
TEST_F(NvkRestore, InvalidPairRollsBackAndFails) {
    add("Boot0000", kGlobal, disk_option("old", 1));
    add("BootOrder", kGlobal, order_data({0}));
    auto before = state();
    EXPECT_EQ(run({make_var("BootOrder", kGlobal, order_data({0}))}, "BootXXXX=1\n"), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(said("Error: backup-restore-policy configure(BootXXXX and BootOrder) is invalid!"));
    EXPECT_EQ(state(), before);
}

// Y exists as Driver0001 and keeps that number, Z and W are created under their image numbers, and
// X is deleted. The image order {4, 3} becomes {4, 1}. Drivers have no booted entry, so the result
// follows the image order without an offset. W is restored but not listed.
TEST_F(NvkRestore, DriverClassIsRebuiltFromTheImage) {
    auto drv = [](const char* d, std::uint8_t dev) { return load_option(1, d, node_pci(dev, 0) + node_file("\\drv.efi") + node_end()); };
    add("Driver0000", kGlobal, drv("X", 1));
    add("Driver0001", kGlobal, drv("Y", 2));
    add("DriverOrder", kGlobal, order_data({0, 1}));
    ASSERT_EQ(run({make_var("Driver0003", kGlobal, drv("Y", 2)), make_var("Driver0004", kGlobal, drv("Z", 3)),
                   make_var("Driver0006", kGlobal, drv("W", 4)), make_var("DriverOrder", kGlobal, order_data({4, 3}))},
                  "DriverXXXX=1\nDriverOrder=1\n"),
              EFI_SUCCESS)
        << out;
    EXPECT_FALSE(has(gdir("Driver0000")));
    EXPECT_EQ(data_of(gdir("Driver0001")), drv("Y", 2));
    EXPECT_EQ(data_of(gdir("Driver0004")), drv("Z", 3));
    EXPECT_EQ(data_of(gdir("Driver0006")), drv("W", 4));
    EXPECT_EQ(order(gdir("DriverOrder")), (V{4, 1}));
    EXPECT_TRUE(said("Info: Success to restore efi driver variable(Driver0006) which is not in driver order.\n"));
}

// A machine without DriverOrder gets a warning and then a newly created variable, so the missing
// order does not count as a failure.
TEST_F(NvkRestore, DriverOrderCreatedWhenTheMachineHasNone) {
    auto drv = load_option(1, "D", node_pci(1, 0) + node_end());
    ASSERT_EQ(run({make_var("Driver0002", kGlobal, drv), make_var("DriverOrder", kGlobal, order_data({2}))},
                  "DriverXXXX=1\nDriverOrder=1\n"),
              EFI_SUCCESS)
        << out;
    EXPECT_TRUE(said("warning: could not load DriverOrder !\n"));
    EXPECT_EQ(order(gdir("DriverOrder")), (V{2}));
    EXPECT_EQ(data_of(gdir("Driver0002")), drv);
}

// Lang's own 0 outranks Other=1, so it keeps the machine's value. Timeout is overwritten, and
// VendorThing is created under the vendor GUID of its record.
TEST_F(NvkRestore, OtherVariables) {
    add("Timeout", kGlobal, u16le(5));
    add("Lang", kGlobal, kEng);
    std::vector<raw_var_t> img = {make_var("Timeout", kGlobal, u16le(1)), make_var("Lang", kGlobal, kFra),
                                  make_var("VendorThing", kVendor, "v")};
    ASSERT_EQ(run(img, "Other=1\nLang=0\n"), EFI_SUCCESS) << out;
    EXPECT_EQ(data_of(gdir("Timeout")), u16le(1));
    EXPECT_EQ(data_of(gdir("Lang")), kEng);
    // The first three GUID fields are stored little-endian, so the bytes 11 22 33 44 appear as
    // 44332211 in the directory name.
    EXPECT_EQ(data_of("VendorThing-44332211-6655-8877-99aa-bbccddeeff00"), "v");
    EXPECT_TRUE(said("Info: restore efi variable(Timeout) from image successfully ! \n"));
}

// The same failed write is judged by the policy line that selected the variable. Under its own key
// it is an error and the restore is undone; under Other it is a warning, and the remaining changes
// stay.
TEST_F(NvkRestore, OtherWriteFailureIsAnErrorWithItsOwnKeyAndAWarningUnderOther) {
    add("Timeout", kGlobal, u16le(5));
    add("Lang", kGlobal, kEng);
    auto before = state();
    std::vector<raw_var_t> img = {make_var("Lang", kGlobal, kFra), make_var("NewOne", kGlobal, "n"),
                                  make_var("Timeout", kGlobal, u16le(1))};
    // Timeout is the last record, so Lang has been changed and NewOne created when the fault
    // strikes. The rollback must therefore write one variable back and delete the other. The fault
    // stays set for the second run.
    model.faults.fail_write_on.insert("Timeout");
    EXPECT_NE(run(img, "Timeout=1\nLang=1\nNewOne=1\n"), EFI_SUCCESS);
    EXPECT_TRUE(said("Error: restore efi variable(Timeout) from image failed ! \n"));
    EXPECT_TRUE(said("Info: Delete the efi variable(NewOne) successfully when roll back! \n"));
    EXPECT_TRUE(said("Info: Roll back the efi variable(Lang) successfully ! \n"));
    EXPECT_EQ(state(), before);

    model.log.clear();
    EXPECT_EQ(run(img, "Other=1\n"), EFI_SUCCESS) << out;
    EXPECT_TRUE(said("Warning: restore efi variable(Timeout) from image failed ! \n"));
    // No rollback took place: Lang keeps the image's value, and just Timeout remains at the
    // machine's.
    EXPECT_EQ(data_of(gdir("Lang")), kFra);
    EXPECT_EQ(data_of(gdir("Timeout")), u16le(5));
}

// A variable the restore created under a name the machine holds under another
// vendor GUID is not the machine's variable: the rollback deletes it.
TEST_F(NvkRestore, RollbackDeletesACreatedVariableWhoseNameExistsUnderAnotherGuid) {
    add("Setup", kVendor, "machine");
    add("Timeout", kGlobal, u16le(5));
    auto before = state();
    // Setup comes before Timeout in the image, so it already exists under the global GUID when
    // this fault starts the rollback.
    model.faults.fail_write_on.insert("Timeout");
    EXPECT_NE(run({make_var("Setup", kGlobal, "image"), make_var("Timeout", kGlobal, u16le(1))}, "Setup=1\nTimeout=1\n"),
              EFI_SUCCESS);
    EXPECT_TRUE(said("Info: Delete the efi variable(Setup) successfully when roll back! \n")) << out;
    EXPECT_FALSE(has(gdir("Setup")));
    // Comparing the whole store also shows that the machine's own Setup was not touched by the
    // deletion.
    EXPECT_EQ(state(), before);
}

// Neither side has an order. The entries are still replaced by the image's, and no AltBootOrder is
// made up for them.
TEST_F(NvkRestore, AltBootWithoutAnyOrder) {
    add("AltBoot0000", kAltGuid, disk_option("X", 1));
    ASSERT_EQ(run({make_var("AltBoot0001", kAltGuid, disk_option("Y", 2))}, "AltBootXXXX=1\nAltBootOrder=1\n"), EFI_SUCCESS)
        << out;
    EXPECT_FALSE(has(altdir("AltBoot0000")));
    EXPECT_EQ(data_of(altdir("AltBoot0001")), disk_option("Y", 2));
    EXPECT_FALSE(has(altdir("AltBootOrder")));
    EXPECT_TRUE(said("Warning: could not load AltBootOrder !\n"));
}

TEST_F(NvkRestore, AltBootOrderFromTheImageAndEmptiedOrder) {
    ASSERT_EQ(run({make_var("AltBoot0001", kAltGuid, disk_option("Y", 2)), make_var("AltBootOrder", kAltGuid, order_data({1}))},
                  "AltBootXXXX=1\nAltBootOrder=1\n"),
              EFI_SUCCESS)
        << out;
    // The machine had no order, so this one was created from the image. It is also the starting
    // point of the second run.
    EXPECT_EQ(order(altdir("AltBootOrder")), (V{1}));
    // an image order that lists only a network entry leaves an empty order: the variable goes
    EXPECT_EQ(run({make_var("AltBoot0005", kAltGuid, pxe_option("net", 2)), make_var("AltBootOrder", kAltGuid, order_data({5}))},
                  "AltBootXXXX=1\nAltBootOrder=1\n"),
              EFI_SUCCESS)
        << out;
    // The second image has no disk entry, so AltBoot0001 is stale and goes, and AltBoot0005 is a
    // network entry that is not created. With no number left, the order variable is deleted
    // instead of being written empty.
    EXPECT_FALSE(has(altdir("AltBootOrder")));
    EXPECT_FALSE(has(altdir("AltBoot0001")));
    EXPECT_FALSE(has(altdir("AltBoot0005")));
}

// The machine's 512 entries are network entries, which a restore keeps, so its order stays full.
// Boot0000 is a free number, and what fails is its place in the order. The run must then undo
// everything.
TEST_F(NvkRestore, InsertionIntoAFullOrderIsRefused) {
    V all;
    for (std::uint16_t i = 0; i < 512; ++i) {
        // Builds the name in a lambda called on the spot. The numbers run from Boot0100 to
        // Boot02FF and so leave 0 unused. The cast keeps the low byte of i, so the content repeats
        // after 256 entries, which does no harm for entries that are not compared.
        add(([&] { char b[16]; std::snprintf(b, sizeof b, "Boot%04X", i + 0x100); return std::string(b); })(), kGlobal,
            pxe_option("net", static_cast<std::uint8_t>(i)));
        all.push_back(static_cast<std::uint16_t>(i + 0x100));
    }
    add("BootOrder", kGlobal, order_data(all));
    auto before = state();
    EXPECT_NE(run({make_var("Boot0000", kGlobal, disk_option("A", 1)), make_var("BootOrder", kGlobal, order_data({0}))},
                  kBootPolicy),
              EFI_SUCCESS);
    EXPECT_TRUE(said("Info: restore efi variable(Boot0000) to boot_order from img failed ! \n"));
    EXPECT_EQ(state(), before);
}

// The image order {1, 1} must yield one entry and one place. BootOrder already exists on the
// machine, so updating it logs no new_var, and the single one belongs to Boot0001.
TEST_F(NvkRestore, NumberListedTwiceInTheImageOrderIsPlacedOnce) {
    add("BootOrder", kGlobal, order_data({}));
    ASSERT_EQ(run({make_var("Boot0001", kGlobal, disk_option("A", 1)), make_var("BootOrder", kGlobal, order_data({1, 1}))},
                  kBootPolicy),
              EFI_SUCCESS)
        << out;
    EXPECT_EQ(count_of(model.log, "new_var"), 1u);
    EXPECT_EQ(order(gdir("BootOrder")), (V{1}));
}

// If an empty image counted as one with no matching entries, Boot0000 would be deleted as stale.
// The load succeeds with a notice, and nothing is written.
TEST_F(NvkRestore, EmptyImageChangesNothing) {
    add("Boot0000", kGlobal, disk_option("A", 1));
    add("BootOrder", kGlobal, order_data({0}));
    add("Timeout", kGlobal, u16le(5));
    auto before = state();
    EXPECT_EQ(run({}, std::string(kBootPolicy) + "Other=1\n"), EFI_SUCCESS) << out;
    EXPECT_TRUE(said("Waring: the efi variable not found from image.\n"));
    EXPECT_EQ(state(), before);
    EXPECT_EQ(model.writes, 0);
}

// Does not use run(), because that would write a well-formed image. One wrong byte in the
// signature must stop the restore before the first write.
TEST_F(NvkRestore, BadImageChangesNothing) {
    add("Boot0000", kGlobal, disk_option("A", 1));
    add("BootOrder", kGlobal, order_data({0}));
    free_config_list(&ini_config);
    policy(kBootPolicy);
    Bytes bad = image_bytes({make_var("Boot0001", kGlobal, disk_option("B", 1))});
    bad[0] = 'X';
    std::string img = write_file(dir + "/bad", bad);
    capture();
    EXPECT_NE(rst_from_img(img.c_str()), EFI_SUCCESS);
    EXPECT_NE(captured().find("Error: image format is invalid.\n"), std::string::npos);
    EXPECT_EQ(model.writes, 0);
}

// The banners are compared as the program prints them, spelling included; changing the printed
// text means changing this table.
TEST_F(NvkRestore, DebugListings) {
    add("Boot0000", kGlobal, disk_option("A", 1));
    add("BootOrder", kGlobal, order_data({0}));
    add("BootCurrent", kGlobal, u16le(0));
    g_debug = true;
    ASSERT_EQ(run({make_var("Boot0000", kGlobal, disk_option("A", 1)), make_var("BootOrder", kGlobal, order_data({0}))},
                  std::string(kBootPolicy) + "Other=1\n"),
              EFI_SUCCESS);
    for (const char* banner : {"----------------current option----------------\n", "BootCurrent(0)\n",
                               "----------------img option----------------\n",
                               "----------------atfer restore boot----------------\n",
                               "----------------atfer restore other----------------\n", "-----------  Other  -----------\n"})
        EXPECT_TRUE(said(banner)) << banner;
}

// Checks how an entry is recognised as a network device: the nodes of its device path are walked
// until a MAC, IPv6 or VLAN node turns up. The broken paths check that the walk ends. A node of
// length 0 would never advance, so the walk stops there and the MAC node behind it is not seen. A
// bare four byte MAC header with nothing after it does not count either.
TEST(NvkNetworkEntry, WalkStopsOnBrokenNodes) {
    Bytes mac = node_mac(Bytes(6, '\x01'), 1);
    struct {
        const char* what;
        Bytes path;
        bool net;
    } cases[] = {
        {"mac", node_pci(1, 0) + mac + node_end(), true},
        {"ipv6", node_pci(1, 0) + node(3, 13, Bytes(56, '\0')) + node_end(), true},
        {"vlan", node(3, 20, u16le(5)) + node_end(), true},
        {"disk", node_pci(1, 0) + node_file("\\a") + node_end(), false},
        {"zero length before mac", Bytes("\x01\x01\x00\x00", 4) + mac + node_end(), false},
        {"mac as end node only", Bytes("\x03\x0b\x04\x00", 4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        raw_var_t r = make_var("Boot0001", kGlobal, load_option(1, "x", c.path));
        EXPECT_EQ(is_except_dev(&r), c.net);
    }
    // FilePathListLength far beyond the record
    raw_var_t r = make_var("Boot0001", kGlobal, load_option(1, "x", node_pci(1, 0) + node_end()));
    // Bytes 4 and 5 hold the path length, behind the four attribute bytes. 0xffff claims 65535
    // bytes while the data field has 1024, so the walk must be bounded by the record and not by
    // this value.
    r.Data[4] = 0xff;
    r.Data[5] = 0xff;
    EXPECT_FALSE(is_except_dev(&r));
}

// The smallest unused number wins: {0, 2, 5} gives 1, and {1, 2} gives 0. The list need not be
// sorted, as {1, 0} gives 2. An entry 0xFFFF must not lead to a number above it: {0, 1, 0xFFFF}
// gives 2.
TEST(NvkFreeNumbers, LowestFreeOrNextAfterHighest) {
    struct {
        V nums;
        int expect;
    } cases[] = {{{}, 0}, {{0, 1, 2}, 3}, {{1, 2}, 0}, {{0, 2, 5}, 1}, {{5, 6}, 0}, {{0, 1, 0xFFFF}, 2}, {{1, 0}, 2}, {{0xFFFF}, 0}};
    for (const auto& c : cases) {
        list_head l;
        list_init(&l);
        for (auto n : c.nums) {
            // The list takes over the entry, and free_entry_list() releases it together with the
            // others at the end of the case.
            var_entry_t* e = alloc_entry();
            e->num = n;
            list_add_tail(&e->list, &l);
        }
        EXPECT_EQ(find_free_var(&l), c.expect);
        free_entry_list(&l);
    }
}

// Every write of a restore that touches all classes, made to fail in turn:
// afterwards the store is as it was before the run.
class NvkRollbackAtEachWrite : public NvkRestore {
protected:
    // Assigns a fresh model, which also clears the fault, the log and the write counter. Each run
    // thus starts from the same machine, and the number of a failing write means the same step.
    // The entries cover a stale disk, a kept network entry and a match for the image.
    void machine() {
        model = emu::VarStoreModel{};
        add("Boot0000", kGlobal, disk_option("stale", 9));
        add("Boot0001", kGlobal, pxe_option("PXE", 1));
        add("Boot0002", kGlobal, disk_option("A", 1));
        add("BootOrder", kGlobal, order_data({2, 1, 0}));
        add("BootCurrent", kGlobal, u16le(2));
        add("AltBoot0000", kAltGuid, disk_option("altold", 3));
        add("AltBootOrder", kAltGuid, order_data({0}));
        add("Driver0000", kGlobal, load_option(1, "drv", node_pci(4, 0) + node_end()));
        add("DriverOrder", kGlobal, order_data({0}));
        add("Timeout", kGlobal, u16le(5));
        add("Lang", kGlobal, kEng);
    }
    // Chosen to make a restore take its different paths in one run: Boot0003 matches local
    // Boot0002, Boot0001 collides with the local network entry, Boot0004 is skipped, and Boot0006
    // is outside the order. The AltBoot and Driver entries replace local ones, Lang is changed and
    // NewOne is created.
    std::vector<raw_var_t> image() {
        return {make_var("Boot0001", kGlobal, disk_option("B", 2)),
                make_var("Boot0003", kGlobal, disk_option("A", 1)),
                make_var("Boot0004", kGlobal, pxe_option("PXE img", 7)),
                make_var("Boot0006", kGlobal, disk_option("spare", 6)),
                make_var("BootOrder", kGlobal, order_data({3, 4, 1})),
                make_var("AltBoot0002", kAltGuid, disk_option("alt", 4)),
                make_var("AltBootOrder", kAltGuid, order_data({2})),
                make_var("Driver0001", kGlobal, load_option(1, "drv2", node_pci(5, 0) + node_end())),
                make_var("DriverOrder", kGlobal, order_data({1})),
                make_var("Lang", kGlobal, kFra),
                make_var("NewOne", kVendor, "n")};
    }
    // The other variables are listed by their own keys on purpose. Selected through Other=1, a
    // failed write would just be a warning and the run would succeed without a rollback.
    const std::string pol = "BootXXXX=1\nBootOrder=1\nAltBootXXXX=1\nAltBootOrder=1\nDriverXXXX=1\nDriverOrder=1\n"
                            "Lang=1\nNewOne=1\nTimeout=1\n";
};

// An undisturbed run first counts the writes a restore needs. The loop then repeats it with write
// 1, 2 and so on failing, up to the last, and expects an error and an unchanged store each time.
TEST_F(NvkRollbackAtEachWrite, StoreEqualsTheStateBeforeTheRun) {
    machine();
    const auto before = state();
    ASSERT_EQ(run(image(), pol), EFI_SUCCESS) << out;
    const long total = model.writes;
    // Guards the loop below: if the restore wrote little or nothing, few or no failures would be
    // tried and the test would pass without proving much.
    ASSERT_GE(total, 12);
    // The complete run must change the store, otherwise equality after a failure would say nothing
    // about the rollback.
    EXPECT_NE(state(), before);
    for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE("failing write " + std::to_string(n));
        machine();
        // Must come after machine(), which replaces the model and would wipe the fault.
        model.faults.fail_write_at = n;
        EXPECT_NE(run(image(), pol), EFI_SUCCESS);
        // The comparison covers the whole store, so a variable left behind counts as much as a
        // value not put back.
        EXPECT_EQ(state(), before) << out;
    }
}
