// The file operations through which the store layer reaches the variable
// interface. The program uses the POSIX implementation; tests may install
// another one (an in-memory model of the interface).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nvk {

struct IoResult {
    bool opened = false;   // false: open failed, err holds errno
    std::size_t count = 0; // bytes moved
    int err = 0;           // errno of a failed or short transfer
};

struct DirItem {
    std::string name;
    bool is_dir = false;
};

class StoreIo {
public:
    virtual ~StoreIo() = default;
    // One open, one read of n bytes, close.
    virtual IoResult read_file(const std::string& path, void* buf, std::size_t n) = 0;
    // One open (write-only), one write of n bytes, close.
    virtual IoResult write_file(const std::string& path, const void* buf, std::size_t n) = 0;
    // Entries of a directory in any order; false (errno in err) on failure.
    virtual bool list_dir(const std::string& path, std::vector<DirItem>& out, int& err) = 0;
};

class PosixStoreIo : public StoreIo {
public:
    IoResult read_file(const std::string& path, void* buf, std::size_t n) override;
    IoResult write_file(const std::string& path, const void* buf, std::size_t n) override;
    bool list_dir(const std::string& path, std::vector<DirItem>& out, int& err) override;
};

// The implementation in use (the POSIX one unless replaced).
StoreIo& store_io();
// Replaces the implementation; nullptr restores the POSIX one.
void set_store_io(StoreIo* io);

}  // namespace nvk
