// Test tool of the sanitizer builds: leaves memory unreachable at exit, so
// that the end-to-end harness can show a leak report reaches it.
// Usage: leak_probe [closed]   ("closed": standard error is closed first)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
// Keeps the compiler from dropping the allocation.
void* volatile gSink;
}  // namespace

int main(int argc, char** argv) {
    char* p = static_cast<char*>(std::malloc(4096));
    std::memset(p, 'x', 4096);
    gSink = p;
    gSink = nullptr;
    std::puts("leaked 4096 bytes");
    if (argc > 1 && std::strcmp(argv[1], "closed") == 0) ::close(2);
    return 0;
}
