// Messages of the shared file helpers that the calling program logs in its
// own way (its log file, its leveled log, its message facade). Until a
// program installs its sink they go to stderr.
#pragma once

#include <string>

namespace sysutil {

using NoticeSink = void (*)(const std::string& message);

// Installs the sink (nullptr: back to stderr); returns the previous one.
NoticeSink setNoticeSink(NoticeSink sink);
// Hands one message (without a line end) to the sink.
void notice(const std::string& message);

}  // namespace sysutil
