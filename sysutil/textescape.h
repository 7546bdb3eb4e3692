// Text made safe to print or to put in a JSON document.
#pragma once

#include <string>

namespace sysutil {

// Quotes and backslashes get a backslash; other bytes outside printable
// ASCII become \xHH (Hex) or \u00HH (JsonUnicode).
enum class EscapeStyle { Hex, JsonUnicode };
std::string escapeText(const std::string& text, EscapeStyle style);

// A JSON string literal: quotes, backslashes, control characters and bytes
// above 0x7e escaped (a byte above 0x7e as the code point of that value).
std::string jsonString(const std::string& text);

}  // namespace sysutil
