// An in-memory model of the kernel's legacy sysfs variable interface
// (/sys/firmware/efi/vars): one directory per variable with attributes,
// data, guid, raw_var and size files, plus new_var and del_var. It answers
// the way the kernel does and can inject faults. Test tool only: the FUSE
// emulator serves it, unit tests call it directly.
#pragma once

#include "efivars/efi_types.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nvk::emu {

struct Faults {
    long fail_write_at = 0;    // the Nth write (1-based) fails with EIO, once
    long short_write_at = 0;   // the Nth write takes only part of the record, once
    std::set<std::string> fail_write_on;  // variable names (or directory names) whose writes fail
    std::set<std::string> fail_read_on;   // raw_var reads fail with EIO
    std::set<std::string> short_read_on;  // raw_var reads return a partial record
};

struct NodeInfo {
    bool is_dir = false;
    mode_t mode = 0;
    std::size_t size = 0;
};

class VarStoreModel {
public:
    // Variables from concatenated 2084-byte records; false on a bad size.
    bool load_records(const std::string& bytes);
    // All variables as records, in byte order of their directory names.
    std::string dump_records() const;

    // Paths are relative to the interface root ("" is the root itself).
    int getattr(const std::string& rel, NodeInfo& info) const;
    int list(const std::string& rel, std::vector<std::pair<std::string, bool>>& out) const;
    int open_check(const std::string& rel, bool want_write) const;
    ssize_t read(const std::string& rel, char* buf, std::size_t n, off_t off);
    ssize_t write(const std::string& rel, const char* buf, std::size_t n, off_t off);

    Faults faults;
    std::vector<std::string> log;  // one line per write: "<target> <dir name> <result>"
    long writes = 0;

    const std::map<std::string, raw_var_t>& vars() const { return vars_; }
    void put(const raw_var_t& rec);

private:
    std::string file_content(const raw_var_t& v, const std::string& file) const;
    bool faulty(const std::set<std::string>& names, const std::string& dir) const;
    std::map<std::string, raw_var_t> vars_;
};

}  // namespace nvk::emu
