/*
 * Copies the string of a load option to standard output, dropping the bytes above 127. Every way
 * out of wideCatMain returns 0, also when nothing could be read.
 */
#include "bootenv/widecat.h"

#include "sysutil/fdio.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace bootenv {

std::string wideCatOutput(std::string_view data) {
    std::string out;
    // Data no longer than the head gives an empty result.
    for (std::size_t i = kWideCatHeadSize; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b >= 128) continue;  // no character of the POSIX locale
        out.push_back(static_cast<char>(b));
        // After the head, 'A' 0 'B' 0 0 0 gives 'A' 0 'B' 0: the second zero is followed by
        // another, so the loop ends there.
        if (b == 0 && (i + 1 >= data.size() || data[i + 1] == '\0')) break;
    }
    return out;
}

int wideCatMain(int argc, char** argv) {
    if (argc < 2 || !argv[1]) return 0;
    int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[kWideCatReadSize];
    ssize_t got;
    do {
        got = ::read(fd, buf, sizeof buf);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return 0;
    std::string out = wideCatOutput(std::string_view(buf, static_cast<std::size_t>(got)));
    sysutil::writeAll(1, out);
    return 0;
}

}  // namespace bootenv
