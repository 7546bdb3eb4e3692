// The release of the agent tools, as the packages carry it.
#pragma once

#include <string>

namespace sysutil {

inline constexpr const char* kToolsVersion = QPX_VERSION;

// The last line of a program's usage text: "NAME, QPX agent tools 1.0.0\n".
inline std::string versionLine(const char* program) {
    return std::string(program) + ", QPX agent tools " + kToolsVersion + "\n";
}

}  // namespace sysutil
