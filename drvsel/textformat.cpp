#include "textformat.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace drvsel {

namespace {

// Stores what fits (size - 1 characters) and counts everything.
class Sink {
public:
    Sink(char* out, std::size_t size) : out_(out), size_(size) {}
    void put(const char* text, std::size_t n) {
        if (n == 0) return;
        if (total_ + 1 < size_) {
            const std::size_t room = size_ - 1 - total_;
            std::memcpy(out_ + total_, text, n < room ? n : room);
        }
        total_ += n;
    }
    void pad(char c, std::size_t n) {
        if (n == 0) return;
        if (total_ + 1 < size_) {
            const std::size_t room = size_ - 1 - total_;
            std::memset(out_ + total_, c, n < room ? n : room);
        }
        total_ += n;
    }
    // Text in a field of `width` characters: right-aligned unless `left`.
    void field(const char* text, std::size_t n, std::size_t width, bool left) {
        const std::size_t fill = width > n ? width - n : 0;
        if (!left) pad(' ', fill);
        put(text, n);
        if (left) pad(' ', fill);
    }
    int finish() {
        if (size_ > 0) out_[total_ < size_ - 1 ? total_ : size_ - 1] = '\0';
        return total_ > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(total_);
    }

private:
    char* out_;
    std::size_t size_;
    std::size_t total_ = 0;
};

enum class Length { None, Long, LongLong, Size };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number; false when it goes beyond kFormatWidthMax.
bool readNumber(const char*& f, int& value) {
    value = 0;
    for (; isDigit(*f); ++f) {
        value = value * 10 + (*f - '0');
        if (value > kFormatWidthMax) return false;
    }
    return true;
}

// Digits of v in base 10 or 16 at the end of buf; returns their start.
char* digits(unsigned long long v, unsigned base, bool upper, char* end) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    do {
        *--p = set[v % base];
        v /= base;
    } while (v != 0);
    return p;
}

void number(Sink& sink, bool negative, unsigned long long magnitude, unsigned base, bool upper, int width, bool left,
            bool zero) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = digits(magnitude, base, upper, end);
    const std::size_t n = static_cast<std::size_t>(end - p) + (negative ? 1 : 0);
    const std::size_t w = static_cast<std::size_t>(width);
    if (zero && !left) {
        if (negative) sink.put("-", 1);
        if (w > n) sink.pad('0', w - n);
        sink.put(p, static_cast<std::size_t>(end - p));
        return;
    }
    if (negative) *--p = '-';
    sink.field(p, n, w, left);
}

}  // namespace

int FormatText(char* out, std::size_t size, const char* format, va_list ap) {
    va_list whole;
    va_copy(whole, ap);
    Sink sink(out, size);
    bool done = true;
    const char* f = format;
    while (*f) {
        if (*f != '%') {
            const char* next = std::strchr(f, '%');
            const std::size_t n = next ? static_cast<std::size_t>(next - f) : std::strlen(f);
            sink.put(f, n);
            f += n;
            continue;
        }
        ++f;
        bool left = false, zero = false;
        for (;; ++f) {
            if (*f == '-')
                left = true;
            else if (*f == '0')
                zero = true;
            else
                break;
        }
        int width = 0, precision = -1;
        if (!readNumber(f, width)) {
            done = false;
            break;
        }
        if (*f == '.') {
            ++f;
            if (!isDigit(*f) || !readNumber(f, precision)) {  // "%.*s", "%.s" or too wide
                done = false;
                break;
            }
        }
        Length length = Length::None;
        if (*f == 'l') {
            ++f;
            length = Length::Long;
            if (*f == 'l') {
                ++f;
                length = Length::LongLong;
            }
        } else if (*f == 'z') {
            ++f;
            length = Length::Size;
        }
        const char conversion = *f;
        if (conversion == '\0') {
            done = false;
            break;
        }
        ++f;
        if (conversion == 'd' || conversion == 'i') {
            if (precision >= 0) {
                done = false;
                break;
            }
            long long v = 0;
            switch (length) {
                case Length::None: v = va_arg(ap, int); break;
                case Length::Long: v = va_arg(ap, long); break;
                case Length::LongLong: v = va_arg(ap, long long); break;
                case Length::Size: v = va_arg(ap, ssize_t); break;
            }
            // The magnitude of the lowest value does not fit in long long.
            const unsigned long long magnitude =
                v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            number(sink, v < 0, magnitude, 10, false, width, left, zero);
        } else if (conversion == 'u' || conversion == 'x' || conversion == 'X') {
            if (precision >= 0) {
                done = false;
                break;
            }
            unsigned long long v = 0;
            switch (length) {
                case Length::None: v = va_arg(ap, unsigned); break;
                case Length::Long: v = va_arg(ap, unsigned long); break;
                case Length::LongLong: v = va_arg(ap, unsigned long long); break;
                case Length::Size: v = va_arg(ap, std::size_t); break;
            }
            number(sink, false, v, conversion == 'u' ? 10 : 16, conversion == 'X', width, left, zero);
        } else if (conversion == 'c') {
            if (length != Length::None || precision >= 0 || zero) {
                done = false;
                break;
            }
            const char c = static_cast<char>(va_arg(ap, int));
            sink.field(&c, 1, static_cast<std::size_t>(width), left);
        } else if (conversion == 's') {
            if (length != Length::None || zero) {
                done = false;
                break;
            }
            const char* s = va_arg(ap, const char*);
            if (!s) {  // printf's "(null)" rules are its own
                done = false;
                break;
            }
            const std::size_t n = precision >= 0 ? strnlen(s, static_cast<std::size_t>(precision)) : std::strlen(s);
            sink.field(s, n, static_cast<std::size_t>(width), left);
        } else if (conversion == '%' && !left && !zero && width == 0 && precision < 0 && length == Length::None) {
            sink.put("%", 1);
        } else {
            done = false;
            break;
        }
    }
    int n;
    if (done)
        n = sink.finish();
    else
        n = std::vsnprintf(out, size, format, whole);
    va_end(whole);
    return n;
}

int FormatTo(char* out, std::size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = FormatText(out, size, format, ap);
    va_end(ap);
    return n;
}

int AppendText(std::string& out, const char* format, va_list ap) {
    va_list again;
    va_copy(again, ap);
    char buf[kFormatBuffer];
    const int n = FormatText(buf, sizeof buf, format, ap);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<std::size_t>(n));
    } else if (n > 0) {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n) + 1);
        FormatText(out.data() + at, static_cast<std::size_t>(n) + 1, format, again);
        out.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
    return n;
}

int PrintTo(std::FILE* stream, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text;
    int n = AppendText(text, format, ap);
    va_end(ap);
    if (n > 0) n = std::fwrite(text.data(), 1, text.size(), stream) == text.size() ? n : -1;
    return n;
}

}  // namespace drvsel
