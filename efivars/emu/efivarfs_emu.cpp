// efivarfs_emu: serves a VarStoreModel as a FUSE file system laid out like
// the kernel's legacy variable interface. Test tool of the project.
//
// efivarfs_emu MOUNTPOINT --load FILE --dump FILE [--log FILE]
//              [--fail-write-at N] [--short-write-at N]
//              [--fail-write-on NAME]... [--fail-read-on NAME]...
//              [--short-read-on NAME]... [--ready FILE]
//
// FILE for --load and --dump holds 2084-byte records back to back. The dump
// is written (temp file, then rename) when the file system is unmounted.
#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include "varstore_model.h"

#include "sysutil/atomicfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Filled by main before fuse_main starts, then used by every callback that needs a variable. It is
// accessed without a lock, which relies on the single-threaded option passed to FUSE.
nvk::emu::VarStoreModel g_model;
std::string g_dump, g_log, g_ready;

// FUSE passes absolute paths, while the model wants them relative: "/" becomes "", the root, and
// "/new_var" becomes "new_var".
std::string rel_of(const char* path) {
    std::string p(path);
    while (!p.empty() && p[0] == '/') p.erase(0, 1);
    return p;
}

// The model returns 0 or a negative errno, which is the convention FUSE expects, so its errors are
// passed on as they are.
int emu_getattr(const char* path, struct stat* st, struct fuse_file_info*) {
    nvk::emu::NodeInfo info;
    int rc = g_model.getattr(rel_of(path), info);
    if (rc != 0) return rc;
    std::memset(st, 0, sizeof *st);
    st->st_mode = (info.is_dir ? S_IFDIR : S_IFREG) | info.mode;
    st->st_nlink = info.is_dir ? 2 : 1;
    st->st_size = static_cast<off_t>(info.size);
    return 0;
}

// Passing offset 0 to fill hands over the whole listing in one call, which is why the incoming
// offset can be ignored.
int emu_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
                enum fuse_readdir_flags) {
    std::vector<std::pair<std::string, bool>> items;
    int rc = g_model.list(rel_of(path), items);
    if (rc != 0) return rc;
    struct stat st {};
    st.st_mode = S_IFDIR;
    fill(buf, ".", &st, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, "..", &st, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& [name, dir] : items) {
        st.st_mode = dir ? S_IFDIR : S_IFREG;
        fill(buf, name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    return 0;
}

int emu_open(const char* path, struct fuse_file_info* fi) {
    int acc = fi->flags & O_ACCMODE;
    // The access mode is a small number, not a set of bits, so it is compared after masking.
    // O_RDWR needs both checks: new_var passes the write check but fails the read check with
    // -EACCES.
    int rc = g_model.open_check(rel_of(path), acc != O_RDONLY);
    if (rc == 0 && acc == O_RDWR) rc = g_model.open_check(rel_of(path), false);
    fi->direct_io = 1;  // every read and write reaches the model
    return rc;
}

int emu_read(const char* path, char* buf, size_t n, off_t off, struct fuse_file_info*) {
    return static_cast<int>(g_model.read(rel_of(path), buf, n, off));
}

// A short count or an errno from the model goes back unchanged, so injected write faults become
// visible to the calling program.
int emu_write(const char* path, const char* buf, size_t n, off_t off, struct fuse_file_info*) {
    return static_cast<int>(g_model.write(rel_of(path), buf, n, off));
}

// The requested size is ignored and no stored value changes; only the right to write the path is
// checked.
int emu_truncate(const char* path, off_t, struct fuse_file_info*) {
    return g_model.open_check(rel_of(path), true);  // accepted on writable files, like sysfs
}

// These stubs differ only in signature, one for each callback shape that FUSE needs. Variables are
// created and deleted by writing to new_var and del_var, so ordinary directory operations are
// refused.
int emu_refuse_mk(const char*, mode_t) { return -EPERM; }
int emu_refuse_mknod(const char*, mode_t, dev_t) { return -EPERM; }
int emu_refuse_create(const char*, mode_t, struct fuse_file_info*) { return -EACCES; }
int emu_refuse_path(const char*) { return -EPERM; }
int emu_refuse_two(const char*, const char*) { return -EPERM; }
int emu_refuse_rename(const char*, const char*, unsigned int) { return -EPERM; }
int emu_refuse_chmod(const char*, mode_t, struct fuse_file_info*) { return -EPERM; }
int emu_refuse_chown(const char*, uid_t, gid_t, struct fuse_file_info*) { return -EPERM; }

// An empty path means the output was not asked for. A failed dump is reported on stderr but does
// not change the exit code.
void write_outputs() {
    if (!g_dump.empty() && !sysutil::writeFileAtomic(g_dump, g_model.dump_records(), 0644))
        std::fprintf(stderr, "efivarfs_emu: could not write %s\n", g_dump.c_str());
    if (!g_log.empty()) {
        std::string text;
        for (const auto& l : g_model.log) text += l + "\n";
        sysutil::writeFileAtomic(g_log, text, 0644);
    }
}

// Zero timeouts keep the kernel from caching names and attributes. Otherwise a variable just
// created through new_var could still appear absent, or a deleted one present. The ready file is
// written here, after main has loaded the records, so a waiting script does not see it too early.
void* emu_init(struct fuse_conn_info*, struct fuse_config* cfg) {
    cfg->direct_io = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    if (!g_ready.empty()) sysutil::writeFileAtomic(g_ready, "ready\n", 0644);
    return nullptr;
}

// libfuse calls this when the file system ends, so the dump reflects every change made while it
// was mounted.
void emu_destroy(void*) { write_outputs(); }

int usage() {
    std::fprintf(stderr,
                 "usage: efivarfs_emu MOUNTPOINT --load FILE [--dump FILE] [--log FILE] [--ready FILE]\n"
                 "       [--fail-write-at N] [--short-write-at N] [--fail-write-on NAME]\n"
                 "       [--fail-read-on NAME] [--short-read-on NAME]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mountpoint, load;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument and advances i. At the end of the line it yields null, so
        // the option's test fails and, because the option starts with '-', the chain ends in
        // usage().
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--load" && (v = value())) load = v;
        else if (a == "--dump" && (v = value())) g_dump = v;
        else if (a == "--log" && (v = value())) g_log = v;
        else if (a == "--ready" && (v = value())) g_ready = v;
        else if (a == "--fail-write-at" && (v = value())) g_model.faults.fail_write_at = std::atol(v);
        else if (a == "--short-write-at" && (v = value())) g_model.faults.short_write_at = std::atol(v);
        else if (a == "--fail-write-on" && (v = value())) g_model.faults.fail_write_on.insert(v);
        else if (a == "--fail-read-on" && (v = value())) g_model.faults.fail_read_on.insert(v);
        else if (a == "--short-read-on" && (v = value())) g_model.faults.short_read_on.insert(v);
        else if (!a.empty() && a[0] != '-' && mountpoint.empty()) mountpoint = a;
        else return usage();
    }
    if (mountpoint.empty()) return usage();
    if (!load.empty()) {
        std::string bytes;
        // Loading happens before mounting, so a bad file ends the program with status 1 and no
        // mount is made.
        if (!sysutil::readFile(load, bytes) || !g_model.load_records(bytes)) {
            std::fprintf(stderr, "efivarfs_emu: bad variable description %s\n", load.c_str());
            return 1;
        }
    }
    // Callbacks that stay null are treated by libfuse as not implemented.
    static struct fuse_operations ops {};
    ops.getattr = emu_getattr;
    ops.readdir = emu_readdir;
    ops.open = emu_open;
    ops.read = emu_read;
    ops.write = emu_write;
    ops.truncate = emu_truncate;
    ops.mkdir = emu_refuse_mk;
    ops.mknod = emu_refuse_mknod;
    ops.create = emu_refuse_create;
    ops.unlink = emu_refuse_path;
    ops.rmdir = emu_refuse_path;
    ops.symlink = emu_refuse_two;
    ops.link = emu_refuse_two;
    ops.rename = emu_refuse_rename;
    ops.chmod = emu_refuse_chmod;
    ops.chown = emu_refuse_chown;
    ops.init = emu_init;
    ops.destroy = emu_destroy;
    std::string prog = argv[0];
    // "-f" stays in the foreground, and "-s" runs one callback at a time, as the unlocked model
    // requires. "allow_other" lets other users reach the mount; for a non-root user, FUSE must be
    // configured to permit it. The count passed below is 6 because the closing null is not an
    // argument.
    char* fargv[] = {prog.data(), mountpoint.data(), const_cast<char*>("-f"), const_cast<char*>("-s"),
                     const_cast<char*>("-o"), const_cast<char*>("fsname=efivars,allow_other"), nullptr};
    return fuse_main(6, fargv, &ops, nullptr);
}
