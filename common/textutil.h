// Small text helpers on NUL-terminated buffers.
#pragma once

#include <cstddef>

// Size of the buffers replacestr works on: texts stay below 128 characters.
constexpr std::size_t kReplaceBufSize = 128;

// Replaces the first occurrence of token in text (a kReplaceBufSize buffer).
// 1 replaced, 0 token absent, -1 refused (an empty or too long argument, or a
// result that would not fit; text unchanged).
int replacestr(char* text, const char* token, const char* replacement);

// Strips leading and trailing blanks (spaces only) in place; returns text.
char* trim(char* text);

// 0 for a well-formed dotted-quad IPv4 address, -1 otherwise.
int checkAddr(const char* text);

// True when the text holds a control character (below 0x20, or 0x7f): such a
// value would break or add lines in a line-oriented configuration file.
bool hasControlChar(const char* text);
