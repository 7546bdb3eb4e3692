// Writing a whole buffer to a descriptor.
#pragma once

#include <string_view>

namespace sysutil {

// Writes all of data, resuming after interruptions and short writes; false
// (errno set) on the first real error.
bool writeAll(int fd, std::string_view data);

}  // namespace sysutil
