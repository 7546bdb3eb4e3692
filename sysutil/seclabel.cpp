/*
 * Answers label questions through libselinux, unless another implementation has been installed.
 * Callers go through securityLabels() each time, so a replacement takes effect at their next call.
 */
#include "sysutil/seclabel.h"

#include <cerrno>
#include <selinux/label.h>
#include <selinux/selinux.h>

namespace sysutil {

namespace {

// Takes a context libselinux allocated.
int takeContext(int rc, char* raw, std::string& context) {
    // The callers zero errno first, so a failure that sets none becomes EIO instead of passing for
    // success.
    if (rc < 0) return errno ? errno : EIO;
    context.assign(raw ? raw : "");
    freecon(raw);
    return 0;
}

class SystemLabels final : public SecurityLabels {
public:
    ~SystemLabels() override {
        if (handle_) selabel_close(handle_);
    }
    bool enabled() override {
        // -1 means not asked yet; the answer is then kept for the life of the process.
        if (enabled_ < 0) enabled_ = is_selinux_enabled() > 0 ? 1 : 0;
        return enabled_ == 1;
    }
    int contextOf(int fd, std::string& context) override {
        char* raw = nullptr;
        errno = 0;
        return takeContext(fgetfilecon(fd, &raw), raw, context);
    }
    int contextOfLink(const std::string& path, std::string& context) override {
        char* raw = nullptr;
        errno = 0;
        return takeContext(lgetfilecon(path.c_str(), &raw), raw, context);
    }
    int defaultContext(const std::string& path, mode_t mode, std::string& context) override {
        // The policy's file contexts are loaded at the first lookup and reused; a failed open is
        // tried again next time.
        if (!handle_) {
            errno = 0;
            handle_ = selabel_open(SELABEL_CTX_FILE, nullptr, 0);
            if (!handle_) return errno ? errno : EIO;
        }
        char* raw = nullptr;
        errno = 0;
        return takeContext(selabel_lookup(handle_, &raw, path.c_str(), static_cast<int>(mode)), raw, context);
    }
    int setContext(int fd, const std::string& context) override {
        errno = 0;
        return fsetfilecon(fd, context.c_str()) == 0 ? 0 : (errno ? errno : EIO);
    }

private:
    int enabled_ = -1;
    selabel_handle* handle_ = nullptr;
};

SecurityLabels* gOverride = nullptr;

}  // namespace

SecurityLabels& securityLabels() {
    static SystemLabels system;
    return gOverride ? *gOverride : system;
}

// The pointer is only stored, not owned: the object must outlive its use here.
SecurityLabels* setSecurityLabels(SecurityLabels* labels) {
    SecurityLabels* old = gOverride;
    gOverride = labels;
    return old;
}

}  // namespace sysutil
