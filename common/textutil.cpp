#include "common/textutil.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

int replacestr(char* text, const char* token, const char* replacement) {
    if (!text || !token || !replacement) return -1;
    std::size_t tl = strnlen(text, kReplaceBufSize);
    std::size_t kl = strnlen(token, kReplaceBufSize);
    std::size_t rl = strnlen(replacement, kReplaceBufSize);
    if (tl == 0 || kl == 0 || rl == 0) return -1;
    if (tl >= kReplaceBufSize || kl >= kReplaceBufSize || rl >= kReplaceBufSize) return -1;
    char* at = std::strstr(text, token);
    if (!at) return 0;
    if (tl - kl + rl >= kReplaceBufSize) return -1;
    std::memmove(at + rl, at + kl, tl - static_cast<std::size_t>(at - text) - kl + 1);
    std::memcpy(at, replacement, rl);
    return 1;
}

char* trim(char* text) {
    if (!text || !*text) return text;
    std::size_t lead = 0;
    while (text[lead] == ' ') ++lead;
    std::size_t len = std::strlen(text + lead);
    std::memmove(text, text + lead, len + 1);
    while (len > 0 && text[len - 1] == ' ') text[--len] = '\0';
    return text;
}

// Longest text checkAddr looks at; anything longer is never an address.
constexpr std::size_t kAddrTextMax = 255;

int checkAddr(const char* text) {
    if (!text) return -1;
    std::size_t len = strnlen(text, kAddrTextMax + 1);
    if (len > kAddrTextMax) return -1;
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return -1;
    int dots = 0;
    int parts = 0;
    std::size_t i = 0;
    while (i < len) {
        if (text[i] == '.' || text[i] == '\n') {
            if (text[i] == '.') ++dots;
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < len && text[i] != '.' && text[i] != '\n') ++i;
        std::size_t n = i - start;
        if (n < 1 || n > 3) return -1;
        int value = 0;
        for (std::size_t k = start; k < i; ++k) {
            if (!std::isdigit(static_cast<unsigned char>(text[k]))) return -1;
            value = value * 10 + (text[k] - '0');
        }
        if (value > 255) return -1;
        if (++parts > 4) return -1;
    }
    if (parts != 4 || dots > 3) return -1;
    return 0;
}

bool hasControlChar(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p)
        if (*p < 0x20 || *p == 0x7f) return true;
    return false;
}
