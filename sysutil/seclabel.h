// SELinux file contexts, behind an interface so that the file helpers can be
// exercised (and observed) on kernels without SELinux.
#pragma once

#include <string>
#include <sys/types.h>

namespace sysutil {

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

// The labels of the running system (libselinux).
SecurityLabels& securityLabels();
// Puts another implementation in place (tests); nullptr restores the system's.
// Returns the one that was in place.
SecurityLabels* setSecurityLabels(SecurityLabels* labels);

}  // namespace sysutil
