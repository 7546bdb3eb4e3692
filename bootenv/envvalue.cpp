#include "bootenv/envvalue.h"

#include <cerrno>
#include <cstdlib>

namespace bootenv {

long parseEnvNumber(const char* text, long def, long min, long max) {
    if (!text) return def;
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return def;   // no digits, or blanks before them
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno == ERANGE || !end || *end != '\0') return def;
    if (v < 0 || v < min || v > max) return def;
    return v;
}

long GetEnveromentValue(const char* name, long def, long min, long max) {
    return parseEnvNumber(name ? std::getenv(name) : nullptr, def, min, max);
}

}  // namespace bootenv
