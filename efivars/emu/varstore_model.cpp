/*
 * Keeps variables in a map keyed by directory name and answers file operations on them with byte
 * counts or negative errno values. Lookups go through getattr, whose modes also decide what
 * open_check permits; read and write call open_check before touching a variable. A write then
 * passes fault injection, the size check and the content checks before the map changes. Loading
 * bypasses the content checks, so a test can start from records that a write would refuse.
 */
#include "varstore_model.h"

#include "efivars/efichar.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nvk::emu {

namespace {

// Listing and lookup both use this table, so a file cannot be listed without also being found.
const char* const kVarFiles[] = {"attributes", "data", "guid", "raw_var", "size"};
constexpr std::uint32_t kAttrMask = 0x7f;

// Splits at the first slash only: "a/b/c" gives the file "b/c", which is_var_file then rejects.
// Without a slash, file is empty and the path means the directory itself.
void split(const std::string& rel, std::string& dir, std::string& file) {
    auto slash = rel.find('/');
    if (slash == std::string::npos) {
        dir = rel;
        file.clear();
    } else {
        dir = rel.substr(0, slash);
        file = rel.substr(slash + 1);
    }
}

bool is_var_file(const std::string& f) {
    for (const char* k : kVarFiles)
        if (f == k) return true;
    return false;
}

// Content checks the kernel makes for standard variables of the global GUID.
bool valid_device_path(const std::uint8_t* p, std::size_t len) {
    // Each node starts with a type, a subtype and a two-byte length, low byte first, that includes
    // these 4 bytes. The walk succeeds at the first end node: 7f ff 04 00 alone is a valid path.
    // Later bytes are not examined.
    std::size_t off = 0;
    while (off + 4 <= len) {
        std::size_t nlen = static_cast<std::size_t>(p[off + 2] | (p[off + 3] << 8));
        // A length below 4 could leave off standing still and loop forever; one beyond the
        // remaining bytes would lead outside the buffer.
        if (nlen < 4 || nlen > len - off) return false;
        bool end = (p[off] == 0x7f || p[off] == 0xff) && p[off + 1] == 0xff;
        off += nlen;
        if (end) return true;
    }
    return false;  // ran out of bytes before an end node
}

// Checks the layout of 4 attribute bytes, a 2-byte path length, a zero-terminated 16-bit
// description and the device path. Names without four hex digits after the prefix pass unchecked,
// such as "BootCurrent", where 'u' is no digit.
bool valid_load_option(const std::string& name, std::size_t prefix, const std::uint8_t* d, std::size_t len) {
    for (std::size_t i = prefix; i < prefix + 4; ++i)
        if (i >= name.size() || !std::isxdigit(static_cast<unsigned char>(name[i]))) return true;  // not a load option
    // Anything after the four digits makes the name invalid, so "Boot00012" is refused.
    if (name.size() > prefix + 4 || len < 8) return false;
    const std::size_t fpl = static_cast<std::size_t>(d[4] | (d[5] << 8));
    std::size_t desc = 0;  // bytes of the description with its terminator
    // Steps by whole units, so a zero high byte next to a nonzero low byte does not end the text.
    // For description "A" the zero unit is at offset 8, giving desc = 8 - 6 + 2 = 4.
    for (std::size_t o = 6; o + 1 < len; o += 2)
        if ((d[o] | d[o + 1]) == 0) {
            desc = o - 6 + 2;
            break;
        }
    // desc stays 0 if no terminator was found. With desc 4 and a path of 4 bytes, len must be at
    // least 14; optional data may follow.
    if (desc == 0 || desc + fpl + 6 > len) return false;
    return valid_device_path(d + 6 + desc, fpl);
}

// A NUL must occur within len, so an empty value fails; bytes after the NUL are not checked.
bool valid_ascii(const std::uint8_t* d, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
        if (d[i] > 127) return false;
        if (d[i] == 0) return true;
    }
    return false;
}

bool valid_content(const raw_var_t& r) {
    if (std::memcmp(&r.VendorGuid, &EFI_GLOBAL_GUID, sizeof r.VendorGuid) != 0) return true;
    const std::string name = var_name_text(&r);
    const std::uint8_t* d = r.Data;
    const std::size_t len = static_cast<std::size_t>(r.DataSize);
    if (name == "BootNext" || name == "Timeout") return len == 2;
    // Must come before the general "Boot" test: there "Orde" is not hex, so an order of odd length
    // would be accepted.
    if (name == "BootOrder" || name == "DriverOrder") return len % 2 == 0;
    if (name.rfind("Boot", 0) == 0) return valid_load_option(name, 4, d, len);
    if (name.rfind("Driver", 0) == 0) return valid_load_option(name, 6, d, len);
    for (const char* dp : {"ConIn", "ConInDev", "ConOut", "ConOutDev", "ErrOut", "ErrOutDev"})
        if (name == dp) return valid_device_path(d, len);
    if (name == "Lang" || name == "PlatformLang") return valid_ascii(d, len);
    return true;
}

// What the kernel checks before it passes a record to the firmware.
bool valid_record(const raw_var_t& r) {
    // The DataSize limit is tested before valid_content, which uses that size as the bound for
    // reading Data. An Attributes value with a bit above the low seven, such as 0x87, is refused.
    return r.DataSize > 0 && r.DataSize <= VAR_DATA_SIZE && r.Attributes != 0 && (r.Attributes & ~kAttrMask) == 0 &&
           r.VariableName[0] != 0 && valid_content(r);
}

}  // namespace

// The key is derived from the record itself, so a record with the same name and GUID replaces the
// stored one. Status is cleared so that a caller's value does not reach later reads or dumps.
void VarStoreModel::put(const raw_var_t& rec) {
    raw_var_t v = rec;
    v.Status = 0;
    vars_[variable_dir_name(&v)] = v;
}

bool VarStoreModel::load_records(const std::string& bytes) {
    // Checked before the first put, so a bad size leaves the model unchanged. Empty input is
    // accepted and adds nothing; of duplicate records the last one wins.
    if (bytes.size() % RAW_VAR_SIZE != 0) return false;
    for (std::size_t off = 0; off < bytes.size(); off += RAW_VAR_SIZE) {
        raw_var_t r;
        std::memcpy(&r, bytes.data() + off, RAW_VAR_SIZE);
        put(r);
    }
    return true;
}

std::string VarStoreModel::dump_records() const {
    std::string out;
    for (const auto& [name, v] : vars_) out.append(reinterpret_cast<const char*>(&v), RAW_VAR_SIZE);
    return out;
}

// A fault name may be a full directory name or just the part before the first dash; "Boot0001"
// then applies under any GUID.
bool VarStoreModel::faulty(const std::set<std::string>& names, const std::string& dir) const {
    return names.count(dir) || names.count(dir_name_part(dir.c_str()));
}

std::string VarStoreModel::file_content(const raw_var_t& v, const std::string& file) const {
    char buf[64];
    if (file == "raw_var") return std::string(reinterpret_cast<const char*>(&v), RAW_VAR_SIZE);
    // A loaded record can claim more than Data holds, so the length is capped at 1024. The braces
    // copy the packed field, since std::min takes references.
    if (file == "data") return std::string(reinterpret_cast<const char*>(v.Data), std::min<std::uint64_t>(std::uint64_t{v.DataSize}, VAR_DATA_SIZE));
    if (file == "size") {
        std::snprintf(buf, sizeof buf, "0x%llx\n", static_cast<unsigned long long>(v.DataSize));
        return buf;
    }
    if (file == "guid") {
        efi_guid_unparse(&v.VendorGuid, buf);
        return std::string(buf) + "\n";
    }
    // What remains is "attributes". Only these three flags are spelled out: a value of 7 gives
    // three lines, and other bits add none.
    std::string s;
    if (v.Attributes & 1) s += "EFI_VARIABLE_NON_VOLATILE\n";
    if (v.Attributes & 2) s += "EFI_VARIABLE_BOOTSERVICE_ACCESS\n";
    if (v.Attributes & 4) s += "EFI_VARIABLE_RUNTIME_ACCESS\n";
    return s;
}

int VarStoreModel::getattr(const std::string& rel, NodeInfo& info) const {
    info = NodeInfo{};
    if (rel.empty()) {
        info.is_dir = true;
        info.mode = 0755;
        return 0;
    }
    // These names cannot hide a variable, whose directory name contains a dash and GUID text.
    if (rel == "new_var" || rel == "del_var") {
        info.mode = 0200;
        info.size = 4096;
        return 0;
    }
    std::string dir, file;
    split(rel, dir, file);
    auto it = vars_.find(dir);
    if (it == vars_.end()) return -ENOENT;
    if (file.empty()) {
        info.is_dir = true;
        info.mode = 0755;
        return 0;
    }
    if (!is_var_file(file)) return -ENOENT;
    // open_check takes exactly 0600 as the sign of a writable variable file, so the two must
    // change together.
    info.mode = file == "raw_var" ? 0600 : 0400;
    info.size = 4096;  // sysfs attribute files report a page
    return 0;
}

int VarStoreModel::list(const std::string& rel, std::vector<std::pair<std::string, bool>>& out) const {
    out.clear();
    NodeInfo info;
    if (int rc = getattr(rel, info); rc != 0) return rc;
    if (!info.is_dir) return -ENOTDIR;
    if (rel.empty()) {
        out.emplace_back("del_var", false);
        out.emplace_back("new_var", false);
        for (const auto& [name, v] : vars_) out.emplace_back(name, true);
    } else {
        for (const char* f : kVarFiles) out.emplace_back(f, false);
    }
    return 0;
}

int VarStoreModel::open_check(const std::string& rel, bool want_write) const {
    NodeInfo info;
    if (int rc = getattr(rel, info); rc != 0) return rc;
    if (info.is_dir) return want_write ? -EISDIR : 0;
    if (rel == "new_var" || rel == "del_var") return want_write ? 0 : -EACCES;
    if (want_write && info.mode != 0600) return -EACCES;
    return 0;
}

ssize_t VarStoreModel::read(const std::string& rel, char* buf, std::size_t n, off_t off) {
    if (int rc = open_check(rel, false); rc != 0) return rc;
    std::string dir, file;
    split(rel, dir, file);
    const raw_var_t& v = vars_.at(dir);
    if (file == "raw_var") {
        if (faulty(faults.fail_read_on, dir)) return -EIO;
    }
    std::string content = file_content(v, file);
    if (file == "raw_var" && faulty(faults.short_read_on, dir)) content.resize(RAW_VAR_SIZE / 2);
    // Reading at or past the end returns 0, the usual end of file: a 4096-byte read of raw_var
    // gives 2084 bytes, and the next, at offset 2084, gives 0.
    if (off < 0 || static_cast<std::size_t>(off) >= content.size()) return 0;
    std::size_t k = std::min(n, content.size() - static_cast<std::size_t>(off));
    std::memcpy(buf, content.data() + off, k);
    return static_cast<ssize_t>(k);
}

ssize_t VarStoreModel::write(const std::string& rel, const char* buf, std::size_t n, off_t off) {
    if (int rc = open_check(rel, true); rc != 0) return rc;
    // Counted after the access check, so a refused path does not use up one of the numbered writes
    // that faults refer to. Counting starts at 1, so the default fault number 0 does not match.
    ++writes;
    std::string dir, file;
    split(rel, dir, file);
    // Directories were refused above, so an empty file part means new_var or del_var, and
    // otherwise the target is raw_var.
    const std::string target = file.empty() ? dir : file;
    raw_var_t rec{};
    if (n == RAW_VAR_SIZE) std::memcpy(&rec, buf, RAW_VAR_SIZE);
    const std::string named = n == RAW_VAR_SIZE ? variable_dir_name(&rec) : std::string("?");
    // Every outcome after the access check goes through here, so each counted write leaves one log
    // line.
    auto result = [&](ssize_t r) {
        log.push_back(target + " " + (target == "raw_var" ? dir : named) + " " + (r < 0 ? std::strerror(static_cast<int>(-r)) : "ok"));
        return r;
    };
    // Faults are decided before validation, so they strike whether or not the record is
    // acceptable, and they leave the map unchanged.
    if (faults.fail_write_at == writes) return result(-EIO);
    if (faulty(faults.fail_write_on, target == "raw_var" ? dir : named)) return result(-EIO);
    if (faults.short_write_at == writes) return result(static_cast<ssize_t>(RAW_VAR_SIZE / 2));
    if (off != 0 || n != RAW_VAR_SIZE) return result(-EINVAL);

    if (target == "new_var") {
        if (!valid_record(rec)) return result(-EINVAL);
        if (vars_.count(named)) return result(-EINVAL);  // the kernel turns EEXIST into EINVAL
        put(rec);
        return result(static_cast<ssize_t>(n));
    }
    // Only the name and GUID select the variable; its data, size and attributes are not checked.
    if (target == "del_var") {
        auto it = vars_.find(named);
        if (it == vars_.end()) return result(-EINVAL);
        vars_.erase(it);
        return result(static_cast<ssize_t>(n));
    }
    // raw_var of an existing variable: the record must name that variable.
    raw_var_t& cur = vars_.at(dir);
    // The full 1024 bytes of the name are compared, so leftover units after the terminator count
    // as a difference.
    if (std::memcmp(rec.VariableName, cur.VariableName, sizeof rec.VariableName) != 0 ||
        std::memcmp(&rec.VendorGuid, &cur.VendorGuid, sizeof rec.VendorGuid) != 0)
        return result(-EINVAL);
    if (!valid_record(rec)) return result(-EINVAL);
    // Name and GUID match the stored record, so this yields the same key and overwrites that
    // entry.
    put(rec);
    return result(static_cast<ssize_t>(n));
}

}  // namespace nvk::emu
