// Opening a log in a chosen list of directories (the first that works wins).
// L4qpx_Initialize uses {"/var/log", "/tmp"}; tests use their own.
#pragma once

extern "C" int l4qpx_initialize_in(const char* const* dirs, int dirCount, const char* name);

// Lines below WARN are gathered up to about this many bytes before a write.
constexpr unsigned long kL4qpxFlushSize = 64 * 1024;
