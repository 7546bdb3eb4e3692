/*
 * Writes selected variables into an image file and reads such an image back into lists in memory.
 * An image is a header followed by fixed-size records, and the header's data_size has to agree
 * with the file's length. Backup asks the policy about each name, copies the chosen records to a
 * temporary file and renames it when complete. Loading checks the header first, then reads record
 * after record and sorts them by name into the shared img_ lists and order slots. Variable numbers
 * are derived only once all records are in place.
 */
#include "image.h"

#include "devpath.h"
#include "efichar.h"
#include "policy.h"
#include "state.h"
#include "store.h"
#include "sysutil/tempfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvk {

// Serves as the starting header for a backup and as the reference for check_img_header, which
// compares everything but data_size with it.
const NVKEEPER_DATA_HEADER SupportType = {{'U', 'E', 'F', 'I', 'N', 'V', 'R', 'A', 'M', 0, 0, 0, 0, 0},
                                          IMG_FORMAT_VERSION, 0, 0};

namespace {

// Only an interrupted call is repeated. A short write is not continued, and an error gives 0, so
// callers must treat any count other than n as failure.
std::size_t write_once(int fd, const void* buf, std::size_t n) {
    ssize_t w;
    do {
        w = ::write(fd, buf, n);
    } while (w < 0 && errno == EINTR);
    return w > 0 ? static_cast<std::size_t>(w) : 0;
}

// Continues after short reads until n bytes have arrived; a smaller result means end of file or an
// error.
std::size_t read_full(int fd, void* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, static_cast<char*>(buf) + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// Gives the directory in which the temporary file is created: "a.img" gives ".", "/a.img" gives
// "/" and "/x/a.img" gives "/x".
std::string dir_of(const std::string& p) {
    auto s = p.rfind('/');
    return s == std::string::npos ? "." : (s == 0 ? "/" : p.substr(0, s));
}
std::string base_of(const std::string& p) {
    auto s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// 1 take, 0 skip, -1 invalid policy
int backup_decision(const char* name_part) {
    // When this returns 1, everything is taken and the variable's own name is not consulted.
    // Otherwise result 2 for the name hands the decision to the "Other" setting.
    if (can_be_rst_by_name("AllBackup") == 1) return 1;
    switch (can_be_rst_by_name(name_part)) {
    case 1: return 1;
    case 2: return can_be_rst_by_name("Other") == 1 ? 1 : 0;
    case 3: return -1;
    default: return 0;
    }
}

// Writes header and records into the open file; false on any failure.
bool write_image(int fd, const std::vector<std::string>& dir_names) {
    NVKEEPER_DATA_HEADER hdr = SupportType;
    // This first header reserves the space in front of the records. The number of records is known
    // only after the loop, when the header is written again.
    hdr.data_size = 0;
    std::size_t w = write_once(fd, &hdr, sizeof hdr);
    if (w != sizeof hdr) {
        std::printf("Error: write NVKEEPER_DATA_HEADER failed! Expected size(%zu) ret actual size(%zu)!\n",
                    sizeof hdr, w);
        return false;
    }
    raw_var_t* rec = alloc_record();
    if (!rec) {
        std::printf("Failed to malloc resource.\n");
        return false;
    }
    // Frees the one record buffer on every return below; the loop reuses it for each variable.
    std::unique_ptr<raw_var_t> owner(rec);
    std::int64_t count = 0;
    for (const auto& dir : dir_names) {
        std::string part = dir_name_part(dir.c_str());
        int d = backup_decision(part.c_str());
        if (d < 0) {
            std::printf("Error: backup-restore-policy configure is invalid!\n");
            // An invalid policy ends the whole backup instead of skipping the variable, since an
            // incomplete image could pass for a full one.
            return false;
        }
        if (d == 0) continue;
        if (g_debug) std::printf("(%s) will be backuped.\n", part.c_str());
        // Clears the previous variable, so that none of its bytes can reach the image through
        // fields the next read does not fill.
        std::memset(rec, 0, sizeof *rec);
        if (read_variable(dir.c_str(), rec) != EFI_SUCCESS) {
            std::printf("ERROR: File size of %s is invalid.\n", dir.c_str());
            return false;
        }
        std::printf("Info:read efi variable(%s) successfully ! \n", part.c_str());
        w = write_once(fd, rec, RAW_VAR_SIZE);
        if (w != RAW_VAR_SIZE) {
            std::printf("Error: write efi variable(%s) to img failed. Expected size(%zu) ret actual size(%zu) ! \n",
                        part.c_str(), RAW_VAR_SIZE, w);
            return false;
        }
        ++count;
        std::printf("Info: write efi variable(%s) to img successfully ! \n", part.c_str());
    }
    // Counts only the variables taken: three records give 3 * 2084 = 6252.
    hdr.data_size = static_cast<std::int32_t>(count * static_cast<std::int64_t>(RAW_VAR_SIZE));
    // Without the seek, the final header would land after the last record and the one in front
    // would still say 0.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        std::printf("Error:write_variable():lseek(fd,0,SEEK_SET)\n");
        return false;
    }
    w = write_once(fd, &hdr, sizeof hdr);
    if (w != sizeof hdr) {
        std::printf("Error: write NVKEEPER_DATA_HEADER failed. Expected size (%zu) ret actual size (%zu)!\n",
                    sizeof hdr, w);
        return false;
    }
    return true;
}

}  // namespace

efi_status_t read_write_vars(const char* path, const std::vector<std::string>& dir_names) {
    if (!path || !*path) return EFI_INVALID_PARAMETER;
    const std::string target(path);
    // The image is built beside its final name and renamed into place, so a
    // failed pass never leaves a partial image behind.
    sysutil::TempFile tmp = sysutil::TempFile::create(dir_of(target) + "/." + base_of(target) + ".", ".part");
    if (!tmp.ok()) {
        std::printf("write_variable():open(%s)\n", path);
        return EFI_INVALID_PARAMETER;
    }
    // Whatever the file-creation mask: readable by root alone, like the
    // variables it copies.
    ::fchmod(tmp.fd(), IMG_FILE_MODE);
    // From here on a failed pass leaves no image at all: tmp removes the
    // partial file, and an image of an earlier run is removed as well, so
    // that it cannot be taken for this backup.
    auto fail = [&]() {
        tmp.remove();
        ::unlink(path);
        return EFI_INVALID_PARAMETER;
    };
    if (!write_image(tmp.fd(), dir_names)) return fail();
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    if (::fsync(tmp.fd()) != 0) {
        std::printf("Error: write image file(%s) failed. no(%d)\n", path, errno);
        return fail();
    }
    // Both names are in the same directory, hence on one file system, so the rename replaces an
    // older image in a single step.
    if (::rename(tmp.path().c_str(), path) != 0) {
        std::printf("Error: write image file(%s) failed. no(%d)\n", path, errno);
        return fail();
    }
    // The file now lives under its final name, so the temporary-file object has to give it up.
    tmp.release();
    return EFI_SUCCESS;
}

// Takes the size from path but the header from fd, so both must refer to the same file and fd must
// stand at its start. On success fd is left just after the header, where load_img_vars goes on
// reading, and count is set; on failure count is not written.
efi_status_t check_img_header(int fd, const char* path, std::size_t* count) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) {
        std::printf("Error: get image file(%s) size failed.\n", path ? path : "(null)");
        std::printf("stat failed.\n");
        return EFI_INVALID_PARAMETER;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // The remainder equals the header size only if whole records follow the header. It also means
    // size is at least IMG_HEADER_SIZE, so the subtraction below cannot wrap.
    if (size % RAW_VAR_SIZE != IMG_HEADER_SIZE) {
        std::printf("Error: The size of the image file is invalid.\n");
        return EFI_INVALID_PARAMETER;
    }
    NVKEEPER_DATA_HEADER hdr{};
    if (read_full(fd, &hdr, sizeof hdr) != sizeof hdr) {
        std::printf("Error: read image header failed.\n");
        return EFI_INVALID_PARAMETER;
    }
    if (std::memcmp(hdr.signature, SupportType.signature, IMG_SIGNATURE_SIZE) != 0 ||
        hdr.format_version != SupportType.format_version || hdr.reserved != SupportType.reserved) {
        std::printf("Error: image format is invalid.\n");
        return EFI_INVALID_PARAMETER;
    }
    const std::int64_t payload = static_cast<std::int64_t>(size - IMG_HEADER_SIZE);
    // For an image of two records both values must be 4168.
    if (static_cast<std::int64_t>(hdr.data_size) != payload) {
        std::printf("Error: the NVKEEPER_DATA_HEADER.data_size(%d)!=(%lu).\n", hdr.data_size,
                    static_cast<unsigned long>(payload));
        return EFI_INVALID_PARAMETER;
    }
    *count = static_cast<std::size_t>(hdr.data_size) / RAW_VAR_SIZE;
    // An image without records is still valid; only a warning is printed.
    if (*count == 0) std::printf("Waring: the efi variable not found from image.\n");
    return EFI_SUCCESS;
}

namespace {
// The slot owns its own copy, and a later record of the same kind overwrites an earlier one. If
// allocation fails the slot stays null, which the caller tests.
void keep_order(raw_var_t** slot, const raw_var_t& rec) {
    if (!*slot) *slot = alloc_record();
    if (*slot) **slot = rec;
}
bool starts(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// A record as the kernel hands it out: its value fits the record and its name
// ends inside it. Anything else was not written by a backup and is never
// handed back to the kernel's variable interface.
bool record_sound(const raw_var_t& r) {
    // The name loop below looks for a terminator because later code treats VariableName as
    // zero-terminated text.
    if (r.DataSize > VAR_DATA_SIZE) return false;
    for (std::size_t i = 0; i < VAR_NAME_UNITS; ++i)
        if (r.VariableName[i] == 0) return true;
    return false;
}
}  // namespace

// The img_ lists must already be initialised, because list_add_tail follows the head's links.
// Records are appended to what the lists hold, and if a later record fails, those already linked
// stay there.
efi_status_t load_img_vars(const char* path) {
    if (!path) return EFI_INVALID_PARAMETER;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("Error: open(%s) failed. \n", path);
        return EFI_INVALID_PARAMETER;
    }
    std::size_t count = 0;
    efi_status_t st = check_img_header(fd, path, &count);
    for (std::size_t i = 0; st == EFI_SUCCESS && i < count; ++i) {
        var_entry_t* e = alloc_entry();
        if (!e) {
            st = EFI_ACCESS_DENIED;
            break;
        }
        if (read_full(fd, &e->var, RAW_VAR_SIZE) != RAW_VAR_SIZE) {
            std::printf("Error: read image file failed\n");
            // The entry is not in a list yet, so this is the last pointer to it.
            delete e;
            st = EFI_LOAD_ERROR;
            break;
        }
        if (!record_sound(e->var)) {
            std::printf("Error: image format is invalid.\n");
            delete e;
            st = EFI_LOAD_ERROR;
            break;
        }
        std::string name = var_name_text(&e->var);
        const char* n = name.c_str();
        // "BootOrder" does not match here because "Orde" is not four hex digits, so it reaches the
        // order branch below.
        if (is_boot_var(n)) {
            list_add_tail(&e->list, &img_boot_entry_list);
        } else if (is_alt_boot_var(n)) {
            list_add_tail(&e->list, &img_alt_boot_entry_list);
        } else if (is_driver_var(n)) {
            list_add_tail(&e->list, &img_driver_entry_list);
        } else if (starts(name, "BootOrder") || starts(name, "AltBootOrder") || starts(name, "DriverOrder")) {
            raw_var_t** slot = starts(name, "BootOrder")      ? &img_boot_order_var
                               : starts(name, "AltBootOrder") ? &img_alt_boot_order_var
                                                              : &img_driver_order_var;
            keep_order(slot, e->var);
            // keep_order has copied the record, so the entry is no longer needed. A slot still
            // null means the allocation failed, and setting st ends the loop.
            delete e;
            if (!*slot) st = EFI_ACCESS_DENIED;
        } else {
            // Takes every remaining name, Key variables included.
            list_add_tail(&e->list, &img_other_entry_list);
        }
    }
    ::close(fd);
    if (st != EFI_SUCCESS) return st;
    // Pairs each numbered list with the format its names follow; number 26, for example, is
    // written "Boot001A".
    struct {
        list_head* list;
        const char* format;
    } numbered[] = {{&img_boot_entry_list, "Boot%04X"},
                    {&img_alt_boot_entry_list, "AltBoot%04X"},
                    {&img_driver_entry_list, "Driver%04X"}};
    // Empty lists are skipped, and the first failure stops the pass with its status.
    for (auto& c : numbered)
        if (!list_empty(c.list) && (st = set_var_nums(c.format, c.list)) != EFI_SUCCESS) {
            std::printf("Error: the number of an image variable can not be read.\n");
            return st;
        }
    if (g_debug) {
        std::printf("----------------img option----------------\n");
        show_boot_driver_list("Boot", &img_boot_entry_list);
        show_boot_driver_order("Boot", img_boot_order_var);
        show_boot_driver_list("AltBoot", &img_alt_boot_entry_list);
        show_boot_driver_order("AltBoot", img_alt_boot_order_var);
        show_boot_driver_list("Driver", &img_driver_entry_list);
        show_boot_driver_order("Driver", img_driver_order_var);
        show_boot_driver_list("Other", &img_other_entry_list);
    }
    return EFI_SUCCESS;
}

}  // namespace nvk
