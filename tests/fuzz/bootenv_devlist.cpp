// diskprobe's device list: lines read into buffers of several sizes, and the
// n-th accessible device looked up. The lookup opens the listed paths: it
// runs in a mount namespace of its own whose /dev is an empty tmpfs holding
// only the stand-in devices made here, so no real device is ever opened.
#include "bootenv/devicelist.h"
#include "fuzz_support.h"

#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {

// True when the lookup may run: /dev is private and harmless.
bool privateDev() {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("qpxfuzz", "/dev", "tmpfs", MS_NOSUID, "mode=0755,size=1m") != 0) return false;
    // What the process itself may use from /dev: null, and shm for $TMPDIR.
    if (::mknod("/dev/null", S_IFCHR | 0666, ::makedev(1, 3)) != 0) return false;
    ::mkdir("/dev/shm", 01777);
    ::mkdir("/dev/disk", 0755);
    ::mkdir("/dev/disk/by-id", 0755);
    for (const char* f : {"/dev/sda", "/dev/sdb", "/dev/disk/by-id/scsi-1"}) qpxfuzz::putFile(f, "");
    ::mkfifo("/dev/fifo", 0600);
    if (::symlink("/dev/sda", "/dev/disk/by-id/scsi-2") != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool lookup = privateDev();
    for (std::size_t cap : {std::size_t{1}, std::size_t{5}, std::size_t{64}, bootenv::kMaxDevicePath + 1}) {
        qpxfuzz::InputStream in(data, size);
        std::vector<char> out(cap);   // exactly cap bytes, so ASan sees a write past them
        for (int r = 1; r == 1 || r == -3;) {
            r = bootenv::GenerateDeviceName(in.get(), out.data(), cap);
            if (r < -3 || r > 1) __builtin_trap();
            if (r >= 0 && std::strlen(out.data()) >= cap) __builtin_trap();
        }
    }
    if (!lookup) return 0;
    const std::string list = qpxfuzz::workPath("diskdevice.lst");
    qpxfuzz::putFile(list, data, size);
    for (int n : {1, 2, 3}) {
        for (std::size_t cap : {std::size_t{9}, bootenv::kMaxDevicePath + 1}) {
            std::vector<char> out(cap);
            int r = bootenv::ConvertDeviceName(n, out.data(), cap, list.c_str());
            if (r == 0 && std::strlen(out.data()) >= cap) __builtin_trap();
            if (r > 0 || r < -6) __builtin_trap();
        }
    }
    return 0;
}
