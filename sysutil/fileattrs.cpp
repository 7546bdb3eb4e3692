#include "sysutil/fileattrs.h"

#include "sysutil/notice.h"
#include "sysutil/seclabel.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace sysutil {

namespace {

constexpr std::string_view kSelinuxAttr = kContextAttr;
// File capabilities: writing a file in place drops them too, and a new
// content never inherits a privilege.
constexpr std::string_view kCapabilityAttr = "security.capability";
// Integrity labels sign the old content: carried onto a new content they make
// the file unreadable where the kernel appraises them (IMA, EVM).
constexpr std::string_view kImaAttr = "security.ima";
constexpr std::string_view kEvmAttr = "security.evm";

// Attributes that belong to the old content and never pass to a new one.
bool boundToContent(std::string_view name) {
    return name == kCapabilityAttr || name == kImaAttr || name == kEvmAttr;
}

void report(const std::string& what, const std::string& path, int err) {
    notice("Could not keep " + what + " of " + path + ": " + std::strerror(err));
}

// Fills `out` through `query(buffer, size)`, which works like flistxattr and
// fgetxattr: size 0 asks for the length, ERANGE means it grew meanwhile.
// False (errno set) on failure or beyond `limit`.
template <class Query>
bool queryAttribute(Query query, std::size_t limit, std::vector<char>& out) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t need = query(nullptr, 0);
        if (need < 0) return false;
        if (static_cast<std::size_t>(need) > limit) {
            errno = E2BIG;
            return false;
        }
        out.resize(static_cast<std::size_t>(need));
        if (need == 0) return true;
        ssize_t got = query(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    errno = ERANGE;
    return false;
}

// The attribute names of `fd`, NUL-separated.
bool attributeNames(int fd, std::vector<char>& names) {
    return queryAttribute([fd](char* b, std::size_t n) { return ::flistxattr(fd, b, n); }, kXattrListMax, names);
}

bool attributeValue(int fd, const char* name, std::vector<char>& value) {
    return queryAttribute([fd, name](char* b, std::size_t n) { return ::fgetxattr(fd, name, b, n); },
                          kXattrValueMax, value);
}

void copyExtendedAttributes(int srcFd, int dstFd, const std::string& path, bool labelsApart) {
    std::vector<char> names;
    if (!attributeNames(srcFd, names)) {
        if (errno != ENOTSUP) report("the extended attributes", path, errno);
        return;
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        std::size_t len = ::strnlen(name, names.size() - at);
        at += len + 1;
        std::string_view n(name, len);
        if (n.empty() || boundToContent(n) || (labelsApart && n == kSelinuxAttr)) continue;
        if (!attributeValue(srcFd, name, value) ||
            ::fsetxattr(dstFd, name, value.data(), value.size(), 0) != 0)
            report("the attribute " + std::string(n), path, errno);
    }
}

void applyContext(int dstFd, const std::string& context, const std::string& path) {
    if (int err = securityLabels().setContext(dstFd, context))
        report("the SELinux context " + context, path, err);
}

// The policy's context for a file new at `path`, when there is one.
void labelByPolicy(int dstFd, const std::string& path, mode_t mode) {
    SecurityLabels& labels = securityLabels();
    if (!labels.enabled()) return;
    std::string context;
    int err = labels.defaultContext(path, S_IFREG | mode, context);
    if (err == ENOENT) return;  // the policy names none: the directory's stays
    if (err)
        notice("Could not find the SELinux context for " + path + ": " + std::strerror(err));
    else
        applyContext(dstFd, context, path);
}

}  // namespace

void keepAttributes(int srcFd, const struct stat& st, int dstFd, const std::string& path) {
    // Owner first: changing it clears set-id bits, which the mode then restores.
    if (::fchown(dstFd, st.st_uid, st.st_gid) != 0) report("the owner", path, errno);
    if (::fchmod(dstFd, st.st_mode & 07777) != 0) report("the mode", path, errno);
    if (srcFd < 0) {
        report("the extended attributes", path, EACCES);
        return;
    }
    SecurityLabels& labels = securityLabels();
    const bool selinux = labels.enabled();
    // The access ACL travels as an extended attribute and sets the group
    // bits of the mode as it did on the old file.
    copyExtendedAttributes(srcFd, dstFd, path, selinux);
    if (!selinux) return;
    std::string context;
    int err = labels.contextOf(srcFd, context);
    if (err == 0)
        applyContext(dstFd, context, path);
    else if (err != ENODATA)
        report("the SELinux context", path, err);
    else
        labelByPolicy(dstFd, path, st.st_mode & 07777);
}

void labelLikeLink(const std::string& link, int dstFd, mode_t mode) {
    if (::fchmod(dstFd, mode) != 0) report("the mode", link, errno);
    SecurityLabels& labels = securityLabels();
    if (!labels.enabled()) {
        // Without SELinux running, the label is a plain attribute that
        // travels as it does for files (see copyExtendedAttributes).
        char raw[kContextMax];
        ssize_t n = ::lgetxattr(link.c_str(), kSelinuxAttr.data(), raw, sizeof raw);
        if (n >= 0 && ::fsetxattr(dstFd, kSelinuxAttr.data(), raw, static_cast<std::size_t>(n), 0) != 0)
            report("the attribute " + std::string(kSelinuxAttr), link, errno);
        return;
    }
    std::string context;
    if (int err = labels.contextOfLink(link, context))
        report("the SELinux context", link, err);
    else
        applyContext(dstFd, context, link);
}

void labelAsNew(int dstFd, const std::string& path, mode_t mode) {
    if (::fchmod(dstFd, mode) != 0) report("the mode", path, errno);
    labelByPolicy(dstFd, path, mode);
}

}  // namespace sysutil
