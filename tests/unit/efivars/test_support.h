// Shared fixtures of the nvkeeper unit tests: the interface model installed
// as the store, record and load-option builders, policy and image files.
#pragma once

#include "efivars/efi_types.h"
#include "efivars/emu/varstore_model.h"
#include "efivars/store_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nvktest {

using Bytes = std::string;

extern const nvk::efi_guid_t kGlobal;
extern const nvk::efi_guid_t kAltGuid;
extern const nvk::efi_guid_t kVendor;
// Lang values as firmware keeps them: ASCII with a terminating zero.
extern const Bytes kEng;
extern const Bytes kFra;

// Routes the store layer's file operations into a VarStoreModel.
class ModelIo : public nvk::StoreIo {
public:
    explicit ModelIo(nvk::emu::VarStoreModel& m) : m_(m) {}
    nvk::IoResult read_file(const std::string& path, void* buf, std::size_t n) override;
    nvk::IoResult write_file(const std::string& path, const void* buf, std::size_t n) override;
    bool list_dir(const std::string& path, std::vector<nvk::DirItem>& out, int& err) override;

private:
    bool rel(const std::string& path, std::string& out) const;
    nvk::emu::VarStoreModel& m_;
};

nvk::raw_var_t make_var(const std::string& name, const nvk::efi_guid_t& guid, const Bytes& data,
                        std::uint32_t attrs = 7);
Bytes u16le(std::uint16_t v);
Bytes u32le(std::uint32_t v);
Bytes u64le(std::uint64_t v);
Bytes ucs2(const std::string& s);  // with terminator
Bytes order_data(const std::vector<std::uint16_t>& nums);

// Device-path nodes.
Bytes node(std::uint8_t type, std::uint8_t sub, const Bytes& body);
Bytes node_end();
Bytes node_pci(std::uint8_t dev, std::uint8_t fn);
Bytes node_acpi(std::uint32_t hid, std::uint32_t uid);
Bytes node_hd_gpt(std::uint32_t part, std::uint64_t start, std::uint64_t size, const Bytes& sig16);
Bytes node_file(const std::string& path);
Bytes node_mac(const Bytes& mac6, std::uint8_t if_type);
Bytes node_ipv4(const Bytes& local4, const Bytes& remote4, std::uint16_t lport, std::uint16_t rport);

Bytes load_option(std::uint32_t attrs, const std::string& desc, const Bytes& path, const Bytes& optional = "");
// A disk entry (PCI, HD with a GPT signature, File) and a PXE entry (PCI, MAC, IPv4).
Bytes disk_option(const std::string& desc, std::uint8_t part_tag, const std::string& file = "\\EFI\\BOOT\\BOOTX64.EFI",
                  const Bytes& optional = "");
Bytes pxe_option(const std::string& desc, std::uint8_t mac_tail);

std::string temp_dir();
std::string write_file(const std::string& path, const Bytes& content);
Bytes read_file(const std::string& path);
// An image file of the records.
Bytes image_bytes(const std::vector<nvk::raw_var_t>& recs);

// Installs a fresh model as the store; clears the program's state around each test.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void add(const std::string& name, const nvk::efi_guid_t& guid, const Bytes& data, std::uint32_t attrs = 7);
    // Loads a policy section body into the program's policy.
    void policy(const std::string& items);
    std::map<std::string, Bytes> state() const;  // directory name -> record bytes
    Bytes data_of(const std::string& dir) const;
    bool has(const std::string& dir) const;
    void capture() { ::testing::internal::CaptureStdout(); }
    std::string captured();

    nvk::emu::VarStoreModel model;
    ModelIo io{model};
    std::string dir;
};

std::string gdir(const std::string& name);    // name under the global GUID
std::string altdir(const std::string& name);  // name under the AltBoot GUID

}  // namespace nvktest
