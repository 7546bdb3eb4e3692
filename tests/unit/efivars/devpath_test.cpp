/*
 * Builds binary EFI device paths node by node and checks the text they are rendered to, including
 * broken nodes, unknown types and buffers too small for the result. Most tests go through
 * render(), which adds its own checks for the returned length and for writes past the buffer. The
 * last tests put variables into the fixture's store, load them into a list and compare the printed
 * listing, which embeds the same path text. There the order matters: initialise the list, load it,
 * start capturing, print, and free the entries at the end.
 */
#include "efivars/devpath.h"
#include "efivars/store.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nvk;
using namespace nvktest;

namespace {
// Allocates 16 bytes more than it admits to and fills them with '#', so that an overrun is caught
// without touching foreign memory. The returned length must equal the length of the terminated
// string, also when the text was cut.
std::string render(const Bytes& path, std::size_t size = PATH_TEXT_SIZE) {
    std::vector<char> buf(size + 16, '#');
    std::size_t n = unparse_path(buf.data(), size, reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    EXPECT_EQ(n, std::strlen(buf.data()));
    for (std::size_t i = size; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << "written past the buffer at " << i;
    return std::string(buf.data());
}
// The bytes 0x10 to 0x1f in ascending order make the byte order visible: the first three groups
// print reversed, as 13121110-1514-1716, the rest in storage order.
Bytes guid_bytes() {
    Bytes g;
    for (int i = 0; i < 16; ++i) g += static_cast<char>(0x10 + i);
    return g;
}
}  // namespace

TEST(NvkDevicePath, DiskEntryWithGptPartitionAndFile) {
    Bytes sig = guid_bytes();
    EXPECT_EQ(render(node_hd_gpt(1, 0x800, 0xfa000, sig) + node_file("\\EFI\\BOOT\\BOOTX64.EFI") + node_end()),
              "HD(1,800,fa000,13121110-1514-1716-1819-1a1b1c1d1e1f)File(\\EFI\\BOOT\\BOOTX64.EFI)");
}

struct RenderCase {
    const char* what;
    Bytes path;
    // Null marks the row whose expected text is built in the loop.
    const char* text;
};

TEST(NvkDevicePath, RenderingTable) {
    Bytes g = guid_bytes();
    // The common start of the hard disk rows: partition number, start and size. Each row appends
    // 16 signature bytes and two type bytes, the last of which picks the form: 1 prints a 32-bit
    // number, 0 prints None, and 7 leaves the field empty.
    Bytes hd_body = u32le(2) + u64le(0x22) + u64le(0x100);
    // In several groups a subtype without a form of its own prints the whole node as hex, header
    // included: "0109050005" is type 1, subtype 9, length 5 as two bytes, then the one data byte.
    // An unknown media subtype prints nothing. Binary strings carry an explicit length because
    // they may contain NUL bytes.
    const RenderCase cases[] = {
        {"pci", node_pci(0x1f, 2), "PCI(1f,2)"},
        {"pccard", node(1, 2, Bytes(1, '\x07')), "PCCARD(7)"},
        {"memory map", node(1, 3, u32le(11) + u64le(0x1000) + u64le(0x1fff)), "MM(b,1000,1fff)"},
        {"hw vendor", node(1, 4, g + Bytes("\x01\xab", 2)), "Vendor(13121110-1514-1716-1819-1a1b1c1d1e1f,01ab)"},
        {"controller", node(1, 5, u32le(3)), "Controller(3)"},
        {"hw other", node(1, 9, Bytes("\x05", 1)), "0109050005"},
        {"acpi", node_acpi(0x0a0341d0, 1), "ACPI(a0341d0,1)"},
        {"acpi other", node(2, 2, ""), "02020400"},
        {"atapi", node(3, 1, Bytes("\x01\x00", 2) + u16le(0x10)), "ATAPI(1,0,10)"},
        {"scsi", node(3, 2, u16le(2) + u16le(5)), "SCSI(2,5)"},
        {"fibre channel", node(3, 3, u32le(0) + u64le(0xabc) + u64le(0x1)), "FC(abc,1)"},
        {"1394", node(3, 4, u32le(0) + u64le(0x99)), "1394(99)"},
        {"usb", node(3, 5, Bytes("\x03\x01", 2)), "USB(3,1)"},
        {"i2o", node(3, 6, u32le(0x42)), "I2O(42)"},
        {"mac", node_mac(Bytes("\x52\x54\x00\x12\x34\x56", 6), 1), "MAC(525400123456,1)"},
        {"ipv4",
         node_ipv4(Bytes("\x0a\x00\x00\x02", 4), Bytes("\x0a\x00\x00\x01", 4), 68, 67),
         "IPv4(10.0.0.2:68<->10.0.0.1:67,6, 0)"},
        {"usb class", node(3, 15, u16le(0x46d) + u16le(0xc52b) + Bytes("\x03\x01\x02", 3)),
         "USBClass(46d,c52b,3,1,2)"},
        {"msg other", node(3, 16, ""), "03100400"},
        {"hd mbr", node(4, 1, hd_body + Bytes("\x78\x56\x34\x12", 4) + Bytes(12, '\0') + Bytes("\x01\x01", 2)),
         "HD(2,22,100,12345678)"},
        {"hd none", node(4, 1, hd_body + Bytes(16, '\0') + Bytes("\x00\x00", 2)), "HD(2,22,100,None)"},
        {"hd odd signature", node(4, 1, hd_body + Bytes(16, '\0') + Bytes("\x00\x07", 2)), "HD(2,22,100,)"},
        {"cdrom", node(4, 2, u32le(1) + u64le(0x10) + u64le(0x20)), "CD-ROM(1,10,20)"},
        {"media vendor", node(4, 3, g), "Vendor(13121110-1514-1716-1819-1a1b1c1d1e1f,)"},
        {"media protocol", node(4, 5, g), "Media(13121110-1514-1716-1819-1a1b1c1d1e1f)"},
        {"media other", node(4, 9, "abcd"), ""},
        {"bios", node(5, 1, u16le(2) + u16le(0x10) + "AB"), "BIOS(2,10,4142)"},
        {"nodes run together", node_pci(1, 0) + node_pci(2, 1) + node_end() + node_pci(3, 0), "PCI(1,0)PCI(2,1)"},
        {"file name cut at 79", node_file(std::string(100, 'x')), nullptr},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = render(c.path);
        if (c.text)
            EXPECT_EQ(text, c.text);
        else
            EXPECT_EQ(text, "File(" + std::string(79, 'x') + ")");
    }
}

TEST(NvkDevicePath, BrokenNodesEndTheWalk) {
    // A node length counts the 4-byte header, so 2 is impossible; the walk ends but keeps the text
    // made so far.
    Bytes tiny = Bytes("\x01\x01\x02\x00", 4);  // node length 2
    EXPECT_EQ(render(node_pci(1, 0) + tiny + node_pci(2, 0)), "PCI(1,0)");
    // With length 0 the walk would never move on, so it has to stop here rather than skip the
    // node.
    Bytes zero = Bytes("\x01\x01\x00\x00", 4);
    EXPECT_EQ(render(node_pci(1, 0) + zero + node_pci(2, 0)), "PCI(1,0)");
    Bytes past = node_pci(1, 0) + node(4, 4, ucs2("\\a"));
    // The claim reaches beyond the end of the path, so the node is dropped whole instead of being
    // rendered from what is there.
    past[past.size() - 8] = 60;  // the File node claims 60 bytes
    EXPECT_EQ(render(past), "PCI(1,0)");
    // a partial header at the end
    EXPECT_EQ(render(node_pci(1, 0) + Bytes("\x01\x01", 2)), "PCI(1,0)");
    // the walk keeps to the given length even when more bytes follow
    Bytes two = node_pci(1, 0) + node_pci(2, 0);
    std::vector<char> buf(64);
    // 6 is exactly the first PCI node, a 4-byte header and two data bytes. The second node is in
    // memory but outside the given length.
    unparse_path(buf.data(), buf.size(), reinterpret_cast<const std::uint8_t*>(two.data()), 6);
    EXPECT_STREQ(buf.data(), "PCI(1,0)");
}

TEST(NvkDevicePath, UnknownTypePrintsWeirdPathAndGoesOn) {
    testing::internal::CaptureStdout();
    std::string text = render(node_pci(1, 0) + node(9, 1, "zz") + node_pci(2, 0));
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "PCI(1,0)PCI(2,0)");
    // Only the 4 header bytes are dumped, not the "zz" behind them. The 12 empty columns take 3
    // blanks each in the hex part and 1 each in the text part.
    EXPECT_EQ(out, "\nwierd path09 01 06 00 " + std::string(36, ' ') + "\t...." + std::string(12, ' ') + "\n");
}

TEST(NvkDevicePath, TextBufferIsNeverOverrun) {
    Bytes many;
    while (many.size() + 40 < VAR_DATA_SIZE) many += node(1, 9, Bytes(30, '\x5a'));  // 68 hex characters each
    // The full text is longer than the largest size, so each buffer must end up filled to size - 1
    // characters plus the terminator; size 1 leaves an empty string.
    for (std::size_t size : {1u, 2u, 17u, 100u, 1024u}) {
        SCOPED_TRACE(size);
        std::string t = render(many, size);
        EXPECT_EQ(t.size(), size - 1);
    }
}

TEST(NvkDevicePath, RawHelpers) {
    const std::uint8_t b[] = {'h', 'i', 0x01, 0x7f, 0x80, 'z'};
    char out[16];
    EXPECT_EQ(unparse_raw_text(out, sizeof out, b, sizeof b), 6u);
    // 0x01 and 0x80 turn into dots, while 0x7f is passed through.
    EXPECT_STREQ(out, "hi.\x7f.z");
    // Five bytes have room for two hex pairs and the terminator; the remaining input is left out.
    EXPECT_EQ(unparse_raw(out, 5, b, sizeof b), 4u);
    EXPECT_STREQ(out, "6869");
    testing::internal::CaptureStdout();
    // 18 bytes make one full row of 16 and a rest of 2, whose 14 missing bytes are padded with 42
    // and 14 blanks to keep the text column in line.
    std::uint8_t line[18];
    for (int i = 0; i < 18; ++i) line[i] = static_cast<std::uint8_t>('A' + i);
    dump_raw_data(line, sizeof line);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 \tABCDEFGHIJKLMNOP\n"
              "51 52 " + std::string(42, ' ') + "\tQR" + std::string(14, ' ') + "\n");
}

class NvkListing : public StoreFixture {};

TEST_F(NvkListing, EntriesOrdersAndOther) {
    // The optional data follows the path in the listing, with its 0x01 shown as a dot: "ro.quiet".
    add("Boot0001", kGlobal, disk_option("debian", 1, "\\EFI\\debian\\shimx64.efi", Bytes("ro\x01quiet", 8)));
    // Attributes of 0 leave the mark column blank, where the first entry shows a star.
    add("Boot0002", kGlobal, load_option(0, "inactive", node_pci(1, 0) + node_end()));
    list_head l;
    list_init(&l);
    ASSERT_EQ(load_boot_vars(&l), EFI_SUCCESS);
    capture();
    show_boot_driver_list("Boot", &l);
    // The same list under another heading prints names only: description, mark and path belong to
    // the "Boot" form.
    show_boot_driver_list("Other", &l);
    // Order entries print as four upper-case hex digits, so 10 appears as 000A.
    raw_var_t order = make_var("BootOrder", kGlobal, order_data({3, 1, 10}));
    show_boot_driver_order("Boot", &order);
    // A null order prints nothing, not even a heading.
    show_boot_driver_order("Driver", nullptr);
    std::string out = captured();
    free_entry_list(&l);
    const std::string sig = "04030201-0605-0807-090a-0b0c0d0e0f10";
    EXPECT_EQ(out,
              "-----------  Boot  -----------\n"
              "Boot0001|\t* |\tdebian|\tACPI(a0341d0,0)PCI(1f,2)HD(1,800,fa000," + sig +
                  ")File(\\EFI\\debian\\shimx64.efi)ro.quiet|\n"
                  "Boot0002|\t  |\tinactive|\tPCI(1,0)|\n"
                  "-----------  Other  -----------\n"
                  "Boot0001|\t\nBoot0002|\t\n"
                  "-----------  BootOrder  -----------\n0003,0001,000A\n");
}

TEST_F(NvkListing, NamesAreCutAtTwentyCharacters) {
    // The name has 25 characters; the first 20, up to "Sett", remain in the listing. It is loaded
    // by its full name with the GUID appended, so the cut concerns printing only.
    add("PlatformRecoverySetting01", kVendor, "x");
    list_head l;
    list_init(&l);
    ASSERT_EQ(read_vars({"PlatformRecoverySetting01-44332211-6655-8877-99aa-bbccddeeff00"}, &l), EFI_SUCCESS);
    capture();
    show_boot_driver_list("Other", &l);
    EXPECT_EQ(captured(), "-----------  Other  -----------\nPlatformRecoverySett|\t\n");
    free_entry_list(&l);
}
