/*
 * Checks the edits made to Debian-style interfaces files by running each on a source file and
 * comparing the destination byte for byte. Most cases sit in tables of input and expected output,
 * so a new rule usually needs just one more row. Deleting interfaces, dropping gateway and DNS
 * lines and squeezing blank lines go from a source to a destination, whereas adding DHCP stanzas
 * changes the given file itself. Failed edits are checked too: they must leave an old destination
 * untouched and must not create a new one.
 */
#include "common/ubuntuif.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the ten-slot list that the calls below announce with the argument 10. Unused slots keep
// an empty name, so nics({}) is a list that names nothing. It takes at most ten names, because the
// index isn't checked.
std::vector<NicInfo> nics(std::initializer_list<const char*> names) {
    std::vector<NicInfo> v(10, NicInfo {});
    std::size_t i = 0;
    for (const char* n : names) std::snprintf(v[i++].name, sizeof v[0].name, "%s", n);
    return v;
}

// Each test gets its own directory with paths for a source and a destination. SetUp creates
// neither file, and the missing-source test relies on that.
class UbuntuEdit : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ubuntuif_testXXXXXX";
        dir_ = ::mkdtemp(tmpl);
        src_ = dir_ + "/src";
        dst_ = dir_ + "/dst";
    }
    void TearDown() override { fs::remove_all(dir_); }
    void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // A file that can't be opened reads as an empty string, the same as an empty file. Where the
    // difference matters, the tests look at the directory as well.
    std::string get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Only src and dst: no temporary file left beside the destination.
    void onlyTheTwoFiles() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        // Directory iteration has no fixed order, so the names are sorted before the comparison.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string> {"dst", "src"}));
    }
    std::string dir_, src_, dst_;
};

// The leading # makes the first piece a comment, so in the case that uses it only the piece behind
// it can be edited.
const std::string kLong255 = "#" + std::string(254, 'c');   // exactly one piece

// One row of the deletion table: the interfaces to remove, the source text, and the destination
// text and return code expected afterwards.
struct DelCase {
    const char* what;
    std::vector<NicInfo> list;
    std::string in;
    std::string out;   // expected dst ("OLD\n", the old dst, when the edit stops)
    int ret;
};

// A line that loses a name is written again with single blanks, while a line that loses none keeps
// its spacing. A removed stanza runs up to the next stanza keyword. In the case with options and a
// comment, the line "# eth1 below" therefore goes with eth0 although it stands after a blank line.
// The blank lines themselves are kept, which is why two of them precede eth1 in the result.
TEST_F(UbuntuEdit, DelNetworkTable) {
    const DelCase cases[] = {
        {"listed name leaves an auto line", nics({"eth0"}), "auto lo eth0 eth1\n", "auto lo eth1\n", 0},
        {"rewritten line gets single blanks", nics({"eth0"}), "auto\tlo  eth0\t eth1 \n", "auto lo eth1\n", 0},
        {"line without a listed name stays byte for byte", nics({"eth0"}), "auto\tlo  eth1 \n",
         "auto\tlo  eth1 \n", 0},
        {"auto line naming only listed interfaces disappears", nics({"eth0"}),
         "auto eth0\nauto eth0:1\nallow-hotplug eth0 eth0:2\n", "", 0},
        {"allow-hotplug and allow-auto lines are shortened too", nics({"eth0", "eth1"}),
         "allow-hotplug eth1 eth2\nallow-auto eth0 lo\n", "allow-hotplug eth2\nallow-auto lo\n", 0},
        {"a word that starts with auto counts as auto", nics({"eth0"}), "autoconnect eth0 eth3\n",
         "autoconnect eth3\n", 0},
        {"a bare auto line stays", nics({"eth0"}), "auto\n", "auto\n", 0},
        {"stanza with options and a comment inside goes", nics({"eth0"}),
         "auto lo\niface lo inet loopback\n\niface eth0 inet static\n    address 10.0.0.5\n"
         "    netmask 255.255.255.0\n# the old router\n    gateway 10.0.0.1\n\n# eth1 below\n"
         "iface eth1 inet dhcp\n    hostname x\n",
         "auto lo\niface lo inet loopback\n\n\niface eth1 inet dhcp\n    hostname x\n", 0},
        {"alias stanzas of a listed interface go", nics({"eth0"}),
         "iface eth0:0 inet static\n address 10.0.0.6\niface eth1 inet dhcp\n",
         "iface eth1 inet dhcp\n", 0},
        {"tabs separate the words of an iface line", nics({"eth0"}), "iface\teth0\tinet dhcp\n\tmtu 9000\n", "", 0},
        {"eth10 is not eth1", nics({"eth1"}),
         "auto eth10\niface eth10 inet dhcp\n  hostname ten\nauto eth1\niface eth1 inet dhcp\n",
         "auto eth10\niface eth10 inet dhcp\n  hostname ten\n", 0},
        {"an alias needs a character after the colon", nics({"eth0"}), "auto eth0: eth0x\n",
         "auto eth0: eth0x\n", 0},
        {"mapping naming a listed interface stops", nics({"eth0"}),
         "auto lo\nmapping eth0\n  script /x\niface eth0 inet dhcp\n", "OLD\n", kUbuntuMapping},
        {"allow- class naming a listed interface stops", nics({"eth0"}), "allow-ovs br0 eth0:1\n", "OLD\n",
         kUbuntuMapping},
        {"mapping and allow- lines naming others stay", nics({"eth0"}),
         "mapping eth1\n  script /x\nallow-ovs eth0 br0\n", "mapping eth1\n  script /x\nallow-ovs eth0 br0\n", 0},
        {"a source line stops the copy", nics({"eth0"}),
         "auto lo\niface lo inet loopback\nsource /etc/network/interfaces.d/*\niface eth0 inet dhcp\n", "OLD\n",
         kUbuntuSourceLine},
        {"source-directory is a source line", nics({"eth9"}), "  source-directory interfaces.d\n", "OLD\n",
         kUbuntuSourceLine},
        {"percent signs are copied as they are", nics({"eth0"}),
         "# 100% of %s and %n\niface eth1 inet dhcp\n  up echo %d\n",
         "# 100% of %s and %n\niface eth1 inet dhcp\n  up echo %d\n", 0},
        {"no list copies everything", nics({}), "auto eth0\niface eth0 inet dhcp\n",
         "auto eth0\niface eth0 inet dhcp\n", 0},
        {"a last line without newline is copied as it is", nics({"eth0"}), "iface eth1 inet dhcp",
         "iface eth1 inet dhcp", 0},
        // A line over 255 characters is handled in pieces: the piece after the
        // first 255 characters is a line of its own, here an auto line.
        {"piece of a long line counts as a line", nics({"eth0"}), kLong255 + "auto eth0 eth1\n",
         kLong255 + "auto eth1\n", 0},
        {"long option line inside a removed stanza goes piece by piece", nics({"eth0"}),
         "iface eth0 inet dhcp\n  up " + std::string(300, 'u') + "\niface eth1 inet dhcp\n",
         "iface eth1 inet dhcp\n", 0},
    };
    // Every row writes both files anew. The known old destination makes a stopped edit visible:
    // its return code isn't zero and the file still reads OLD.
    for (const DelCase& c : cases) {
        put(src_, c.in);
        put(dst_, "OLD\n");
        EXPECT_EQ(delNetwork_Ubuntu(src_.c_str(), dst_.c_str(), 10, c.list.data()), c.ret) << c.what;
        EXPECT_EQ(get(dst_), c.out) << c.what;
        // Checked after each row, so that a stopped edit is also shown to clean up after itself.
        onlyTheTwoFiles();
    }
}

// A row for the edits that take no interface list; they are expected to return 0 for all of these
// inputs.
struct CopyCase {
    const char* what;
    std::string in;
    std::string out;
};

// The keyword is compared with the start of a line's first word, blanks before it ignored.
// "gateways x" is therefore dropped, but the route command stays because its line begins with up.
TEST_F(UbuntuEdit, DelOtherNetworkTable) {
    const CopyCase cases[] = {
        {"gateway and dns lines go from every stanza",
         "auto lo\niface lo inet loopback\n  dns-nameservers 10.0.0.53\n\tgateway 1.1.1.1\n"
         "iface eth0 inet static\n    address 10.0.0.5\n    gateway 10.0.0.1\n",
         "auto lo\niface lo inet loopback\niface eth0 inet static\n    address 10.0.0.5\n"},
        {"prefix rule: gateways and dns-nameservers-x go too", "gateways x\ndns-nameservers-x y\n", ""},
        {"other lines stay, comments and route commands included",
         "# gateway 1.2.3.4\n  up route add default gw 10.0.0.1\n\n  \n  dns-search example.com\n",
         "# gateway 1.2.3.4\n  up route add default gw 10.0.0.1\n\n  \n  dns-search example.com\n"},
        {"percent signs", "  up echo 50%%s\n  gateway %s\n", "  up echo 50%%s\n"},
    };
    for (const CopyCase& c : cases) {
        put(src_, c.in);
        // The destination isn't reset between rows, so from the second row on this also shows that
        // the former content is replaced and not added to.
        EXPECT_EQ(DelOtherNetwork_Ubuntu(src_.c_str(), dst_.c_str()), 0) << c.what;
        EXPECT_EQ(get(dst_), c.out) << c.what;
    }
    onlyTheTwoFiles();
}

// Of a run of blank lines only the first survives, with its own characters. In the third row the
// run is a blank with a tab, an empty line and two blanks, and just the blank with the tab is
// left.
TEST_F(UbuntuEdit, DelSpaceLineTable) {
    const CopyCase cases[] = {
        {"three blank lines at the end leave one", "auto lo\n\n\n\n", "auto lo\n\n"},
        {"leading blank lines keep one", "\n\nauto lo\n", "\nauto lo\n"},
        {"blanks and tabs make a blank line; the first of a run is kept as it is",
         "a\n \t\n\n  \nb\n\nc\n", "a\n \t\nb\n\nc\n"},
        {"nothing to squeeze", "a\n%s\n", "a\n%s\n"},
        {"empty file", "", ""},
    };
    for (const CopyCase& c : cases) {
        put(src_, c.in);
        EXPECT_EQ(DelSpaceLine_Ubuntu(src_.c_str(), dst_.c_str()), 0) << c.what;
        EXPECT_EQ(get(dst_), c.out) << c.what;
    }
}

// The order matters: the first half needs a source that doesn't exist yet, and put creates it for
// the second half. There the destination's directory is missing, so the source can be read but
// nothing can be written.
TEST_F(UbuntuEdit, MissingSourceCreatesNothingAndMissingDirectoryIsMinusTwo) {
    auto list = nics({"eth0"});
    EXPECT_EQ(delNetwork_Ubuntu(src_.c_str(), dst_.c_str(), 10, list.data()), kUbuntuNoSource);
    EXPECT_EQ(DelOtherNetwork_Ubuntu(src_.c_str(), dst_.c_str()), kUbuntuNoSource);
    EXPECT_EQ(DelSpaceLine_Ubuntu(src_.c_str(), dst_.c_str()), kUbuntuNoSource);
    // Looks at the directory because get would return the same empty string for a missing and an
    // empty file.
    EXPECT_FALSE(fs::exists(dst_));
    put(src_, "auto lo\n");
    const std::string bad = dir_ + "/no/such/dir/dst";
    EXPECT_EQ(delNetwork_Ubuntu(src_.c_str(), bad.c_str(), 10, list.data()), kUbuntuNoDest);
    EXPECT_EQ(DelOtherNetwork_Ubuntu(src_.c_str(), bad.c_str()), kUbuntuNoDest);
    EXPECT_EQ(DelSpaceLine_Ubuntu(src_.c_str(), bad.c_str()), kUbuntuNoDest);
}

TEST_F(UbuntuEdit, DestinationKeepsItsMode) {
    put(src_, "auto lo\n");
    put(dst_, "old\n");
    // This is mode 0640. It differs from 0600, which mkstemp gives, and from 0644, the usual
    // result with umask 022, so a newly made file that didn't take over the old mode would be
    // noticed.
    fs::permissions(dst_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(DelSpaceLine_Ubuntu(src_.c_str(), dst_.c_str()), 0);
    EXPECT_EQ(get(dst_), "auto lo\n");
    EXPECT_EQ(fs::status(dst_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Reports which listed interfaces are brought up automatically. Names must match as whole words
// here, unlike in the deletion, where an alias or a word starting with auto counts as well.
TEST_F(UbuntuEdit, ChkNetworkAuto) {
    struct {
        const char* what;
        std::string in;
        std::vector<std::string> want;
    } cases[] = {
        {"allow-hotplug line", "allow-hotplug eth1\niface eth0 inet dhcp\n", {"eth1"}},
        {"list order, not file order", "auto lo eth2\nallow-auto eth0\n", {"eth0", "eth2"}},
        {"whole words only: aliases and autoconnect do not count",
         "auto eth0:1\nautoconnect eth1\nallow-hotplugs eth2\n# auto eth0\n", {}},
        {"every listed interface", "auto lo eth0 eth1\n  auto eth2\n", {"eth0", "eth1", "eth2"}},
    };
    auto list = nics({"eth0", "eth1", "eth2"});
    for (auto& c : cases) {
        put(src_, c.in);
        std::vector<NicInfo> out(10);
        // Leaves an old name in the last slot; the call has to clear the whole output, or "stale"
        // would turn up among the results.
        std::snprintf(out[9].name, sizeof out[9].name, "stale");
        ASSERT_EQ(chkNetworkAuto_Ubuntu(src_.c_str(), 10, list.data(), out.data()), 0) << c.what;
        std::vector<std::string> got;
        for (const NicInfo& n : out)
            if (n.name[0]) got.push_back(n.name);
        EXPECT_EQ(got, c.want) << c.what;
    }
    std::vector<NicInfo> out(10);
    EXPECT_EQ(chkNetworkAuto_Ubuntu((dir_ + "/none").c_str(), 10, list.data(), out.data()), -1);
}

// Each stanza is written with an empty line before and after it, so two empty lines stand between
// eth0 and ens3. Those can be squeezed by DelSpaceLine_Ubuntu.
TEST_F(UbuntuEdit, AddDhcpNetworkAppends) {
    put(src_, "auto lo\n");
    auto list = nics({"eth0", "ens3"});
    ASSERT_EQ(AddDhcpNetwork_Ubuntu(src_.c_str(), 10, list.data()), 0);
    EXPECT_EQ(get(src_), "auto lo\n\nauto eth0\niface eth0 inet dhcp\n\n\nauto ens3\niface ens3 inet dhcp\n\n");
    // The parent directory is missing too, so opening the file for appending can't create it.
    EXPECT_EQ(AddDhcpNetwork_Ubuntu((dir_ + "/no/dir").c_str(), 10, list.data()), -1);
}

// The order is pinned along with the words: "allow-" is also the beginning of allow-hotplug and
// allow-auto, and it stands after both.
TEST(UbuntuWordLists, AreTheKnownOnes) {
    const std::vector<std::string> stanzas(ethStanzas, ethStanzas + kEthStanzaCount);
    EXPECT_EQ(stanzas, (std::vector<std::string> {"auto", "allow-hotplug", "allow-auto", "iface", "mapping",
                                                  "allow-", "source"}));
    EXPECT_STREQ(ethDelLine[0], "gateway");
    EXPECT_STREQ(ethDelLine[1], "dns-nameservers");
    EXPECT_STREQ(ethSepUbuntu, " \t\n");
    EXPECT_EQ(kUbuntuLineMax, 255u);
}

}  // namespace
