#include "bootenv/devicelist.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bootenv {

int GenerateDeviceName(std::FILE* file, char* out, std::size_t size) {
    if (!file || !out || size == 0) return -1;
    std::size_t len = 0;
    for (;;) {
        int c = std::getc(file);
        if (c == EOF) return -2;   // end of file, or a last line without newline
        if (c == '\n') break;
        if (len + 1 >= size) {
            // Skip the rest of the line so a caller that goes on stays in step.
            while (c != EOF && c != '\n') c = std::getc(file);
            out[0] = '\0';
            return -3;
        }
        out[len++] = static_cast<char>(c);
    }
    out[len] = '\0';
    return std::strcmp(out, "#EOF") == 0 ? 0 : 1;
}

namespace {

// Opening never blocks (a FIFO, a tape) and never makes the device our terminal.
bool canOpen(const char* path) {
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

int ConvertDeviceName(int n, char* out, std::size_t size, const char* listPath) {
    if (n < 1) return -1;
    if (!out) return -2;
    if (size == 0) return -5;
    std::FILE* list = listPath ? std::fopen(listPath, "re") : nullptr;
    if (!list) return -3;

    char path[kMaxDevicePath + 1];
    int counted = 0;
    int result = -3;
    for (;;) {
        int r = GenerateDeviceName(list, path, sizeof path);
        if (r == 0) { result = -4; break; }
        if (r < 0) { result = -3; break; }
        struct stat st;
        if (::stat(path, &st) != 0) { result = -6; break; }
        if (!canOpen(path)) continue;
        if (++counted < n) continue;
        std::size_t len = std::strlen(path);
        if (len >= size) { result = -5; break; }
        std::memcpy(out, path, len + 1);
        result = 0;
        break;
    }
    std::fclose(list);
    return result;
}

}  // namespace bootenv
