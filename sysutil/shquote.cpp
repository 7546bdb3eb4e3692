/*
 * Turns a value into one shell word, or tells whether it holds characters from a fixed set.
 */
#include "sysutil/shquote.h"

namespace sysutil {

std::string shellQuote(std::string_view value) {
    std::string q;
    q.reserve(value.size() + 2);
    q.push_back('\'');
    for (char c : value) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

bool hasShellMeta(std::string_view value) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, don't turn negative and pass for
    // control characters.
    for (unsigned char c : value) {
        switch (c) {
            case ';': case '&': case '|': case '`': case '$': case '<': case '>':
            case '(': case ')': case '\\': case '\'': case '"':
                return true;
            default:
                if (c < 0x20 || c == 0x7f) return true;
        }
    }
    return false;
}

}  // namespace sysutil
