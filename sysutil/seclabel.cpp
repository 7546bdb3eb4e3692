#include "sysutil/seclabel.h"

#include "sysutil/spawn.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace sysutil {

namespace {

// The file system type of selinuxfs.
constexpr unsigned long kSelinuxMagic = 0xf97cff8cUL;
// What matchpathcon prints when the policy names no context for a path.
constexpr std::string_view kNoContext = "<<none>>";

// Reads the attribute through `get(buffer, size)` (fgetxattr or lgetxattr);
// the kernel hands the context with a closing NUL, which is not part of it.
template <class Get>
int readContext(Get get, std::string& context) {
    char buf[kContextMax];
    ssize_t n = get(buf, sizeof buf);
    if (n < 0) return errno == ERANGE ? E2BIG : errno;
    std::size_t len = static_cast<std::size_t>(n);
    while (len > 0 && buf[len - 1] == '\0') --len;
    context.assign(buf, len);
    return 0;
}

bool writableSelinuxfs(const std::string& dir) {
    struct statfs fs {};
    if (::statfs(dir.c_str(), &fs) != 0 || static_cast<unsigned long>(fs.f_type) != kSelinuxMagic) return false;
    // A container sees the host's selinuxfs read-only: SELinux is not
    // for it to manage.
    struct statvfs vfs {};
    return ::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) == 0;
}

class SystemLabels final : public SecurityLabels {
public:
    explicit SystemLabels(const SystemLabelPlaces& places) : places_(places) {}

    bool enabled() override {
        if (enabled_ < 0) {
            bool mounted = false;
            for (const auto& dir : places_.selinuxfs) mounted = mounted || writableSelinuxfs(dir);
            enabled_ = mounted && ::access(places_.config.c_str(), F_OK) == 0 ? 1 : 0;
        }
        return enabled_ == 1;
    }
    int contextOf(int fd, std::string& context) override {
        return readContext([fd](char* b, std::size_t n) { return ::fgetxattr(fd, kContextAttr, b, n); }, context);
    }
    int contextOfLink(const std::string& path, std::string& context) override {
        return readContext([&path](char* b, std::size_t n) { return ::lgetxattr(path.c_str(), kContextAttr, b, n); },
                           context);
    }
    int defaultContext(const std::string& path, mode_t, std::string& context) override {
        // The tool looks at the file at `path` for its type, as the policy's
        // rules for a file being replaced need.
        const std::string* tool = nullptr;
        for (const auto& t : places_.matchpathcon)
            if (::access(t.c_str(), X_OK) == 0) {
                tool = &t;
                break;
            }
        if (!tool) return ENOTSUP;
        SpawnOptions opts;
        opts.captureStdout = true;
        opts.discardStderr = true;
        opts.captureLimit = kContextMax;
        SpawnResult r = run({*tool, "-n", path}, opts);
        if (!r.ok()) return r.started ? EIO : r.errorNo;
        std::string out = r.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\0')) out.pop_back();
        if (out == kNoContext) return ENOENT;
        if (out.empty() || out.size() >= kContextMax || out.find_first_of(" \t\n", 0) != std::string::npos)
            return EIO;
        context = out;
        return 0;
    }
    int setContext(int fd, const std::string& context) override {
        // Stored with its closing NUL, as the policy tools store it.
        return ::fsetxattr(fd, kContextAttr, context.c_str(), context.size() + 1, 0) == 0 ? 0 : errno;
    }

private:
    SystemLabelPlaces places_;
    int enabled_ = -1;
};

SecurityLabels* gOverride = nullptr;

}  // namespace

std::unique_ptr<SecurityLabels> makeSystemLabels(const SystemLabelPlaces& places) {
    return std::make_unique<SystemLabels>(places);
}

SecurityLabels& securityLabels() {
    static std::unique_ptr<SecurityLabels> system = makeSystemLabels();
    return gOverride ? *gOverride : *system;
}

// The pointer is only stored, not owned: the object must outlive its use here.
SecurityLabels* setSecurityLabels(SecurityLabels* labels) {
    SecurityLabels* old = gOverride;
    gOverride = labels;
    return old;
}

}  // namespace sysutil
