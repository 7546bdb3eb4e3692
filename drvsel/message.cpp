/*
 * Formats each message into a fixed buffer and passes it, with the prefix of its level, to the
 * l4qpx log, the optional capture and, for errors, stderr.
 */
#include "message.h"

#include "l4qpx/l4qpx.h"
#include "textformat.h"

#include <cstdarg>
#include <cstdio>

namespace drvsel {

namespace {
// Keeps the level a valid index into the prefix and level tables: -3 becomes 0, 9 becomes 4.
int clampLevel(int level) { return level < LOG_ERR ? LOG_ERR : (level > LOG_DBG ? LOG_DBG : level); }
}  // namespace

void CMessage::Init(const char* name) { handle_ = L4qpx_Initialize(name); }

void CMessage::Print(int level, const char* format, ...) {
    level = clampLevel(level);
    char message[kMessageBufferSize];
    va_list ap;
    va_start(ap, format);
    // vsnprintf's text, for the conversions the messages use without its machinery.
    int n = FormatText(message, sizeof message, format, ap);
    va_end(ap);
    if (n < 0) message[0] = '\0';
    // L4qpx_log compares for exactly "%s%s" to take its path without printf.
    if (handle_ != 0) L4qpx_log(handle_, sclL4Level[level], "%s%s", sccMsgPrefix[level], message);
    if (capture_) capture_->push_back(std::string(sccMsgPrefix[level]) + message);
    if (level == LOG_ERR) std::fprintf(stderr, "\n%s\n\n", message);
}

void CMessage::HexDump(int level, const void* data, int length) {
    level = clampLevel(level);
    if (handle_ != 0) L4qpx_HexDump(handle_, sclL4Level[level], sccMsgPrefix[level], data, length);
}

void CMessage::Final() {
    if (handle_ != 0) L4qpx_Finalize(handle_);
    // With 0 here, a second Final does nothing.
    handle_ = 0;
}

}  // namespace drvsel
