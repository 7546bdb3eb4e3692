#include "common/writelog.h"

#include <cerrno>
#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <ctime>

void writeLog(std::FILE* stream, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vwriteLog(stream, format, ap);
    va_end(ap);
}

void vwriteLog(std::FILE* stream, const char* format, va_list args) {
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    struct tm tmv {};
    if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &tmv))
        std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tmv);

    char message[kLogMessageMax + 1];
    std::vsnprintf(message, sizeof message, format, args);

    if (!stream) {
        std::printf("%s\n", message);
        return;
    }
    // The line is cut at kLogLineMax characters, newline included; a cut line
    // keeps its newline, so that the next message starts a line of its own.
    char line[kLogLineMax + 1];
    int n = std::snprintf(line, sizeof line, "%s %s", stamp, message);
    std::size_t len = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), kLogLineMax - 1);
    line[len++] = '\n';
    line[len] = '\0';
    if (std::fputs(line, stream) == EOF) std::printf("%s\n", std::strerror(errno));
}
