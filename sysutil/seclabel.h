// SELinux file contexts, behind an interface so that the file helpers can be
// exercised (and observed) on kernels without SELinux.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sysutil {

// The extended attribute that holds a file's context, and the most a
// context (user:role:type:level, well below a page) may take.
constexpr const char* kContextAttr = "security.selinux";
constexpr std::size_t kContextMax = 4096;

class SecurityLabels {
public:
    virtual ~SecurityLabels() = default;
    // Whether the running system enforces or audits labels at all; when it
    // does not, nothing below is asked.
    virtual bool enabled() = 0;
    // Each returns 0, or the errno that describes the failure.
    virtual int contextOf(int fd, std::string& context) = 0;                       // an open file
    virtual int contextOfLink(const std::string& path, std::string& context) = 0;  // the link itself
    virtual int defaultContext(const std::string& path, mode_t mode, std::string& context) = 0;  // policy
    virtual int setContext(int fd, const std::string& context) = 0;
};

// Where the running system's labels are looked for. The programs link no
// SELinux library (they run on machines of every age, statically linked):
// a context is the "security.selinux" attribute, read and written raw, and
// the policy's context for a new file comes from the machine's own
// matchpathcon.
struct SystemLabelPlaces {
    // SELinux runs when one of these is a writable selinuxfs mount and the
    // configuration file exists.
    std::vector<std::string> selinuxfs{"/sys/fs/selinux", "/selinux"};
    std::string config = "/etc/selinux/config";
    // The first of these that exists is asked for a new file's context.
    std::vector<std::string> matchpathcon{"/usr/sbin/matchpathcon", "/sbin/matchpathcon", "/usr/bin/matchpathcon"};
};
std::unique_ptr<SecurityLabels> makeSystemLabels(const SystemLabelPlaces& places = {});

// The labels of the running system (makeSystemLabels() with the defaults).
SecurityLabels& securityLabels();
// Puts another implementation in place (tests); nullptr restores the system's.
// Returns the one that was in place.
SecurityLabels* setSecurityLabels(SecurityLabels* labels);

}  // namespace sysutil
