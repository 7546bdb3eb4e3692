/*
 * Supplies the fake storage, sample data and per-test setup that the store tests run on. ModelIo
 * strips the variable root from absolute paths, passes the rest to the in-memory model and
 * converts its negative error codes into the store's result form. The byte builders stack up from
 * little-endian integers to device path nodes and then to whole load options. StoreFixture
 * connects the store to that model and clears process-wide state both before and after a test, so
 * tests do not depend on their order.
 */
#include "test_support.h"

#include "efivars/efichar.h"
#include "efivars/image.h"
#include "efivars/policy.h"
#include "efivars/state.h"
#include "efivars/store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace nvktest {

using namespace nvk;

const efi_guid_t kGlobal = EFI_GLOBAL_GUID;
const efi_guid_t kAltGuid = ALT_BOOT_GUID;
// The first three GUID fields are stored low byte first, so this one appears in directory names as
// 44332211-6655-8877-99aa-bbccddeeff00.
const efi_guid_t kVendor = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00}};

// The count of 4 takes in the literal's terminating zero, which is part of the stored language
// value.
const Bytes kEng("eng", 4);
const Bytes kFra("fra", 4);

// Maps the root itself to an empty string and a path below it to the part after the slash.
// Comparing with the slash included keeps out a sibling whose name merely starts with the root's
// name.
bool ModelIo::rel(const std::string& path, std::string& out) const {
    const std::string root = EFIVARS_ROOT;
    if (path == root) {
        out.clear();
        return true;
    }
    if (path.compare(0, root.size() + 1, root + "/") != 0) return false;
    out = path.substr(root.size() + 1);
    return true;
}

// The opened flag separates the two failure stages: a path outside the root or a refused open
// leaves it unset, while a read error comes back with it set. A short count is passed on without
// an error, so the caller has to compare it with n.
IoResult ModelIo::read_file(const std::string& path, void* buf, std::size_t n) {
    IoResult r;
    std::string p;
    if (!rel(path, p)) {
        r.err = ENOENT;
        return r;
    }
    if (int rc = m_.open_check(p, false); rc != 0) {
        r.err = -rc;
        return r;
    }
    r.opened = true;
    ssize_t got = m_.read(p, static_cast<char*>(buf), n, 0);
    if (got < 0)
        r.err = static_cast<int>(-got);
    else
        r.count = static_cast<std::size_t>(got);
    return r;
}

// Follows the same result rules as read_file, but asks the model for write access. One write at
// offset 0 carries the whole buffer, and a partial count is returned as it is.
IoResult ModelIo::write_file(const std::string& path, const void* buf, std::size_t n) {
    IoResult r;
    std::string p;
    if (!rel(path, p)) {
        r.err = ENOENT;
        return r;
    }
    if (int rc = m_.open_check(p, true); rc != 0) {
        r.err = -rc;
        return r;
    }
    r.opened = true;
    ssize_t put = m_.write(p, static_cast<const char*>(buf), n, 0);
    if (put < 0)
        r.err = static_cast<int>(-put);
    else
        r.count = static_cast<std::size_t>(put);
    return r;
}

bool ModelIo::list_dir(const std::string& path, std::vector<DirItem>& out, int& err) {
    out.clear();
    std::string p;
    if (!rel(path, p)) {
        err = ENOENT;
        return false;
    }
    std::vector<std::pair<std::string, bool>> items;
    if (int rc = m_.list(p, items); rc != 0) {
        err = -rc;
        return false;
    }
    // The dot entries are added as in a real directory listing, so the store's name filtering is
    // exercised on them too.
    out.push_back({".", true});
    out.push_back({"..", true});
    for (auto& [n, d] : items) out.push_back({n, d});
    return true;
}

// Starts from a zeroed record, so bytes beyond the name and data are the same each time and whole
// records can be compared. The copy is limited to the size of Data.
raw_var_t make_var(const std::string& name, const efi_guid_t& guid, const Bytes& data, std::uint32_t attrs) {
    raw_var_t r{};
    set_var_name(&r, name.c_str());
    r.VendorGuid = guid;
    r.DataSize = data.size();
    std::memcpy(r.Data, data.data(), std::min(data.size(), sizeof r.Data));
    r.Attributes = attrs;
    return r;
}

Bytes u16le(std::uint16_t v) { return Bytes{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
Bytes u32le(std::uint32_t v) { return u16le(static_cast<std::uint16_t>(v)) + u16le(static_cast<std::uint16_t>(v >> 16)); }
Bytes u64le(std::uint64_t v) { return u32le(static_cast<std::uint32_t>(v)) + u32le(static_cast<std::uint32_t>(v >> 32)); }
// Widens each character to two bytes and adds a two-byte terminator, so "ab" takes 6 bytes. The
// unsigned cast keeps characters above 0x7f from being sign-extended.
Bytes ucs2(const std::string& s) {
    Bytes b;
    for (char c : s) b += u16le(static_cast<unsigned char>(c));
    return b + u16le(0);
}
Bytes order_data(const std::vector<std::uint16_t>& nums) {
    Bytes b;
    for (auto n : nums) b += u16le(n);
    return b;
}

// The length field counts the 4-byte header as well as the body, so an end node with no body is 7f
// ff 04 00.
Bytes node(std::uint8_t type, std::uint8_t sub, const Bytes& body) {
    return Bytes{static_cast<char>(type), static_cast<char>(sub)} + u16le(static_cast<std::uint16_t>(body.size() + 4)) + body;
}
Bytes node_end() { return node(0x7f, 0xff, ""); }
// The function comes before the device in the body, the reverse of the parameters: node_pci(0x1f,
// 2) ends in 02 1f.
Bytes node_pci(std::uint8_t dev, std::uint8_t fn) { return node(1, 1, Bytes{static_cast<char>(fn), static_cast<char>(dev)}); }
Bytes node_acpi(std::uint32_t hid, std::uint32_t uid) { return node(2, 1, u32le(hid) + u32le(uid)); }
// sig16 must be exactly 16 bytes; the body is then 38 bytes and the node 42.
Bytes node_hd_gpt(std::uint32_t part, std::uint64_t start, std::uint64_t size, const Bytes& sig16) {
    return node(4, 1, u32le(part) + u64le(start) + u64le(size) + sig16 + Bytes(1, '\x02') + Bytes(1, '\x02'));
}
Bytes node_file(const std::string& path) { return node(4, 4, ucs2(path)); }
Bytes node_mac(const Bytes& mac6, std::uint8_t if_type) {
    // The 6 address bytes are padded with 26 zeros to fill a 32-byte field before the interface
    // type.
    return node(3, 11, mac6 + Bytes(26, '\0') + Bytes(1, static_cast<char>(if_type)));
}
Bytes node_ipv4(const Bytes& local4, const Bytes& remote4, std::uint16_t lport, std::uint16_t rport) {
    return node(3, 12, local4 + remote4 + u16le(lport) + u16le(rport) + u16le(6) + Bytes(1, '\0') + Bytes(4, '\0') +
                           Bytes(4, '\0'));
}

// The stored length covers the path only, so whatever follows the path by that count is the
// optional data.
Bytes load_option(std::uint32_t attrs, const std::string& desc, const Bytes& path, const Bytes& optional) {
    return u32le(attrs) + u16le(static_cast<std::uint16_t>(path.size())) + ucs2(desc) + path + optional;
}

Bytes disk_option(const std::string& desc, std::uint8_t part_tag, const std::string& file, const Bytes& optional) {
    Bytes sig;
    // Consecutive bytes from the tag make the signature, so tag 1 gives 01 to 10 hex and tag 2
    // gives 02 to 11, and options with different tags refer to different partitions.
    for (int i = 0; i < 16; ++i) sig += static_cast<char>(part_tag + i);
    return load_option(1, desc,
                       node_acpi(0x0a0341d0, 0) + node_pci(0x1f, 2) + node_hd_gpt(1, 0x800, 0xfa000, sig) +
                           node_file(file) + node_end(),
                       optional);
}

Bytes pxe_option(const std::string& desc, std::uint8_t mac_tail) {
    Bytes mac = Bytes{'\x52', '\x54', '\x00', '\x12', '\x34', static_cast<char>(mac_tail)};
    return load_option(1, desc,
                       node_acpi(0x0a0341d0, 0) + node_pci(3, 0) + node_mac(mac, 1) +
                           node_ipv4(Bytes(4, '\0'), Bytes(4, '\0'), 0, 0) + node_end(),
                       Bytes("N\x00\x00\x00", 4));
}

// mkdtemp fills in the template in place, and the result is copied into the string before the
// array goes away. On failure the shared /tmp is returned, which TearDown must not remove.
std::string temp_dir() {
    char tmpl[] = "/tmp/nvktest.XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

std::string write_file(const std::string& path, const Bytes& content) {
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Bytes image_bytes(const std::vector<raw_var_t>& recs) {
    NVKEEPER_DATA_HEADER h = SupportType;
    // The size covers the records without the header, so two records of 2084 bytes give 4168.
    h.data_size = static_cast<std::int32_t>(recs.size() * RAW_VAR_SIZE);
    Bytes b(reinterpret_cast<const char*>(&h), sizeof h);
    for (const auto& r : recs) b.append(reinterpret_cast<const char*>(&r), RAW_VAR_SIZE);
    return b;
}

void StoreFixture::SetUp() {
    set_store_io(&io);
    free_run_state();
    free_config_list(&ini_config);
    g_debug = false;
    dir = temp_dir();
}

void StoreFixture::TearDown() {
    // Detaches the store from io before the fixture that owns it is destroyed.
    set_store_io(nullptr);
    free_run_state();
    free_config_list(&ini_config);
    g_debug = false;
    std::string cmd = "rm -rf -- '" + dir + "'";
    // The prefix test limits the recursive delete to directories made by mkdtemp and skips the
    // /tmp fallback.
    if (dir.rfind("/tmp/nvktest.", 0) == 0 && std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
}

void StoreFixture::add(const std::string& name, const efi_guid_t& guid, const Bytes& data, std::uint32_t attrs) {
    model.put(make_var(name, guid, data, attrs));
}

void StoreFixture::policy(const std::string& items) {
    std::string path = write_file(dir + "/policy.ini", "[EFI Global Variable]\n" + items);
    // A failed assertion here returns from this helper only; the calling test carries on.
    ASSERT_EQ(read_config(path.c_str(), POLICY_SECTION, &ini_config), 0);
}

// Copies full records, not just their data, so comparing two snapshots also reveals changes in
// attributes or padding.
std::map<std::string, Bytes> StoreFixture::state() const {
    std::map<std::string, Bytes> s;
    for (const auto& [n, v] : model.vars()) s[n] = Bytes(reinterpret_cast<const char*>(&v), RAW_VAR_SIZE);
    return s;
}

Bytes StoreFixture::data_of(const std::string& d) const {
    auto it = model.vars().find(d);
    // The marker keeps an absent variable distinct from one with empty data.
    if (it == model.vars().end()) return "<missing>";
    return Bytes(reinterpret_cast<const char*>(it->second.Data), it->second.DataSize);
}

bool StoreFixture::has(const std::string& d) const { return model.vars().count(d) != 0; }

std::string StoreFixture::captured() {
    // Text still held in the stdio buffer would be missing from the capture without this flush.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// The GUID text is written out by hand and must stay in step with kGlobal, as the one in altdir
// must with kAltGuid.
std::string gdir(const std::string& name) { return name + "-8be4df61-93ca-11d2-aa0d-00e098032b8c"; }
std::string altdir(const std::string& name) { return name + "-d665f20a-f2b7-485e-a321-542a196f40c7"; }

}  // namespace nvktest
