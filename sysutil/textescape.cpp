#include "sysutil/textescape.h"

#include <cstdio>

namespace sysutil {

std::string escapeText(const std::string& text, EscapeStyle style) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
            char buf[8];
            if (style == EscapeStyle::Hex)
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
            else
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string jsonString(const std::string& text) {
    return "\"" + escapeText(text, EscapeStyle::JsonUnicode) + "\"";
}

}  // namespace sysutil
