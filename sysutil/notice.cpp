/*
 * Passes each message to the installed sink, or writes it with a line end to stderr when there is
 * none.
 */
#include "sysutil/notice.h"

#include "sysutil/fdio.h"

#include <unistd.h>

namespace sysutil {

namespace {
NoticeSink gSink = nullptr;
}

NoticeSink setNoticeSink(NoticeSink sink) {
    NoticeSink old = gSink;
    gSink = sink;
    return old;
}

void notice(const std::string& message) {
    if (gSink) {
        gSink(message);
        return;
    }
    writeAll(STDERR_FILENO, message + "\n");
}

}  // namespace sysutil
