// Quoting of values for the rare places where a command line goes through a shell.
#pragma once

#include <string>
#include <string_view>

namespace sysutil {

// Returns the value as one single-quoted shell word ('it'\''s').
std::string shellQuote(std::string_view value);

// True when the value holds a character that means something to the shell:
// ; & | ` $ < > ( ) \ ' " newline, or a control character.
bool hasShellMeta(std::string_view value);

}  // namespace sysutil
