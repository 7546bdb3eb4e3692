/*
 * Feeds small policy files to the reader and asks which variables they allow. read_config()
 * appends name and value items to the global ini_config list, and the decision functions search
 * that list. The answers are 0 for no, 1 for yes, 2 for a name without an entry of its own and 3
 * for a class whose pair of keys is invalid. Since items pile up and the first match decides,
 * tests empty the list before loading another text.
 */
#include "efivars/policy.h"
#include "efivars/store.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace nvk;
using namespace nvktest;

class NvkPolicy : public StoreFixture {
protected:
    // Writes the text to a file of its own and adds its items to ini_config; whoever calls it
    // twice must free the list in between. The reader's return code is passed on.
    int read(const std::string& text) {
        return read_config(write_file(dir + "/p.ini", text).c_str(), POLICY_SECTION, &ini_config);
    }
};

// One question to can_be_rst_by_name() with the answer it must give.
struct Ask {
    const char* name;
    int expect;
};

struct PolicyCase {
    const char* what;
    const char* text;
    std::vector<Ask> asks;
};

// A numbered boot or driver name is judged by its class pair: both keys 1 gives 1, one without the
// other gives 3, and neither gives 0. Names outside the classes are looked up directly and give 2
// when absent; Other=1 is not consulted here, so Timeout stays 2.
TEST_F(NvkPolicy, Decisions) {
    // Lookup compares just the leading characters of an item with the asked name, so Lang hits
    // LangCodes=0 when that line comes first. KeyXXXX outranks a single key line: with KeyXXXX=0,
    // Key0001=1 still gives 0. A value other than a plain 1, such as yes or 01, reads as 0.
    const PolicyCase cases[] = {
        {"boot pair", "[EFI Global Variable]\nBootXXXX=1\nBootOrder=1\n",
         {{"Boot0001", 1}, {"BootOrder", 1}, {"AltBoot0001", 0}, {"Driver0001", 0}, {"Timeout", 2},
          {"BootXXXX", 1}, {"AltBootXXXX", 2}}},
        {"invalid pair", "[EFI Global Variable]\nBootXXXX=1\nBootOrder=0\nDriverOrder=1\n",
         {{"Boot0001", 3}, {"BootOrder", 3}, {"Driver0002", 3}, {"DriverXXXX", 2}}},
        {"other only", "[EFI Global Variable]\nOther=1\n", {{"Timeout", 2}, {"Other", 1}, {"Boot0001", 0}}},
        {"keys", "[EFI Global Variable]\nKeyXXXX=0\nKey0001=1\nOther=1\n", {{"Key0001", 0}, {"Key0002", 0}}},
        {"no KeyXXXX", "[EFI Global Variable]\nKey0001=1\n", {{"Key0001", 1}, {"Key0002", 2}}},
        {"leading characters", "[EFI Global Variable]\nLangCodes=0\nLang=1\n", {{"Lang", 0}, {"LangCodes", 0}}},
        {"lang alone", "[EFI Global Variable]\nLang=1\n", {{"Lang", 1}, {"LangCodes", 2}}},
        {"comment after value", "[EFI Global Variable]\nBootXXXX = 1 ; boot entries\nBootOrder=1#x\n",
         {{"Boot0001", 1}}},
        {"yes reads 0", "[EFI Global Variable]\nTimeout=yes\nLang=true\nPlatformLang=01\n",
         {{"Timeout", 0}, {"Lang", 0}, {"PlatformLang", 0}}},
        {"long value", "[EFI Global Variable]\nTimeout=11111111111111111111\n", {{"Timeout", 0}}},
        {"first duplicate wins", "[EFI Global Variable]\nOther=0\nOther=1\n", {{"Other", 0}}},
        {"byte order mark", "\xef\xbb\xbf[EFI Global Variable]\nTimeout=1\n", {{"Timeout", 1}}},
        {"name ends at blank", "[EFI Global Variable]\nBoot XXXX=1\n", {{"Boot", 1}, {"BootXXXX", 2}}},
        {"other sections first", "[Misc]\nTimeout=0\n[EFI Global Variable]\nTimeout=1\n", {{"Timeout", 1}}},
        {"header text around brackets", "x [EFI Global Variable] y\nTimeout=1\n", {{"Timeout", 1}}},
        {"comments everywhere", "[EFI Global Variable]\n; [Other]\n# Timeout=0\nTimeout=1\n", {{"Timeout", 1}}},
        {"empty section", "[EFI Global Variable]\n", {{"Timeout", 2}, {"Boot0001", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the items of the previous case would be found first and decide.
        free_config_list(&ini_config);
        ASSERT_EQ(read(c.text), 0);
        for (const auto& a : c.asks) EXPECT_EQ(can_be_rst_by_name(a.name), a.expect) << a.name;
    }
}

// The three classes are judged apart from each other: a complete pair gives 1, AltBootOrder
// without AltBootXXXX gives 3, and no key at all gives 0.
TEST_F(NvkPolicy, ClassDecisions) {
    ASSERT_EQ(read("[EFI Global Variable]\nBootXXXX=1\nBootOrder=1\nAltBootOrder=1\n"), 0);
    EXPECT_EQ(can_be_rst_boot(), 1);
    EXPECT_EQ(can_be_rst_alt_boot(), 3);
    EXPECT_EQ(can_be_rst_driver(), 0);
}

struct ReadFailure {
    const char* what;
    const char* text;
    int code;
    const char* message;
};

// Return codes tell the causes apart: 1 for a null argument, 2 for a file that cannot be opened, 3
// for content that is refused. The section name must match exactly, including case and blanks.
TEST_F(NvkPolicy, ReaderFailures) {
    const ReadFailure cases[] = {
        {"blank before ]", "[EFI Global Variable ]\nTimeout=1\n", 3, "Error: the configure section can not be found!\n "},
        {"wrong case", "[efi global variable]\nTimeout=1\n", 3, "Error: the configure section can not be found!"},
        {"second section", "[EFI Global Variable]\nTimeout=1\n[Other]\n", 3,
         "Error: multiple section in the configure file. [Other]\n"},
        {"empty value", "[EFI Global Variable]\nTimeout= ;none\n", 3,
         "Error: the value of configure item(Timeout) can not be found!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        free_config_list(&ini_config);
        capture();
        EXPECT_EQ(read(c.text), c.code);
        EXPECT_NE(captured().find(c.message), std::string::npos);
    }
    // items read before the failure stay in the list
    EXPECT_EQ(can_be_rst_by_name("Timeout"), 2);
    // Repeats the second section case: Timeout=1 is stored before [Other] raises the error, and it
    // still answers 1 afterwards. A caller has to look at the return code, not at whether the list
    // has items.
    free_config_list(&ini_config);
    read("[EFI Global Variable]\nTimeout=1\n[Other]\n");
    EXPECT_EQ(can_be_rst_by_name("Timeout"), 1);

    capture();
    // The number in the message is errno; 2 is ENOENT, no such file.
    EXPECT_EQ(read_config((dir + "/missing.ini").c_str(), POLICY_SECTION, &ini_config), 2);
    EXPECT_NE(captured().find("Error: open ini file failed. fopen(" + dir + "/missing.ini) no(2)"), std::string::npos);
    EXPECT_EQ(read_config(nullptr, POLICY_SECTION, &ini_config), 1);
    EXPECT_EQ(read_config("x", nullptr, &ini_config), 1);
}

TEST_F(NvkPolicy, LongLineArrivesInPieces) {
    // 520 characters, then "=1": the first 511 form a piece without "=",
    // the rest is an item of its own.
    std::string text = "[EFI Global Variable]\n" + std::string(520, 'A') + "=1\n";
    ASSERT_EQ(read(text), 0);
    // 520 - 511 = 9 letters are left for the second piece. As lookup matches leading characters,
    // the question with 9 letters would also hit a longer item; the one with 10 shows that the
    // stored name ends at 9.
    EXPECT_EQ(can_be_rst_by_name("AAAAAAAAA"), 1);
    EXPECT_EQ(can_be_rst_by_name(std::string(10, 'A').c_str()), 2);
}

// The second argument is the fallback for text that is not a number: yes returns the 7 passed in,
// while 1 and 0 win over an opposite fallback.
TEST_F(NvkPolicy, ConvertValue) {
    EXPECT_EQ(convert_value_to_bool("1", 0), 1);
    EXPECT_EQ(convert_value_to_bool("0", 1), 0);
    EXPECT_EQ(convert_value_to_bool("10", 0), 0);
    EXPECT_EQ(convert_value_to_bool("yes", 7), 7);
}

// Other=1 admits Timeout, but Lang's own 0 comes first. Boot names are turned away because they
// belong to their class keys, and del_var because it is not a variable. The listing prints the
// items in file order.
TEST_F(NvkPolicy, OtherFilterAndListing) {
    ASSERT_EQ(read("[EFI Global Variable]\nOther=1\nLang=0\n"), 0);
    struct {
        const char* dir;
        bool accept;
    } cases[] = {
        {"Timeout-8be4df61-93ca-11d2-aa0d-00e098032b8c", true},
        {"Lang-8be4df61-93ca-11d2-aa0d-00e098032b8c", false},
        {"Boot0001-8be4df61-93ca-11d2-aa0d-00e098032b8c", false},
        {"BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c", false},
        {"del_var", false},
    };
    for (const auto& c : cases) EXPECT_EQ(select_other_var_names({c.dir, true}), c.accept) << c.dir;

    capture();
    show_backuprestore_policy("backup-restore-policy", &ini_config);
    EXPECT_EQ(captured(),
              "-----------  backup-restore-policy  -----------\nOther:(1)\nLang:(0)\n"
              "--------------------------------------\n");
}
