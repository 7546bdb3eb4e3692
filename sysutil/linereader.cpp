#include "sysutil/linereader.h"

#include <cstring>

namespace sysutil {

bool LineReader::next(std::string& piece) {
    piece.clear();
    if (!stream_ || limit_ == 0) return false;
    return limit_ <= kLineBlockReadMax ? nextByBlock(piece) : nextByChar(piece);
}

// fgets copies a piece out of the stream's buffer in one go, but it tells
// neither the length nor where a NUL byte of the data ends the text. The
// block it reads into is therefore filled with newlines beforehand: fgets
// stores the characters and one NUL after them and leaves the rest alone, and
// the data holds no newline before its last character. So the first newline
// of the block is either the piece's own last character (a NUL follows it)
// or the first untouched byte after the NUL that ends a piece without a
// newline. After a read error fgets stores no NUL at all: the first untouched
// newline follows the characters it got.
bool LineReader::nextByBlock(std::string& piece) {
    const std::size_t size = limit_ + 2;
    if (block_.size() != size) block_.assign(size, '\n');
    char* block = block_.data();
    const bool ended = fgets_unlocked(block, static_cast<int>(limit_ + 1), stream_) != nullptr;
    const auto* newline = static_cast<const char*>(std::memchr(block, '\n', size));
    // There is always one: the last byte of the block is never written.
    std::size_t first = static_cast<std::size_t>(newline - block);
    std::size_t length = first;  // end of file or read error
    if (ended) length = first + 1 < size && block[first + 1] == '\0' ? first + 1 : first - 1;
    piece.assign(block, length);
    std::memset(block, '\n', length + 1);  // the characters and the NUL after them
    return length > 0;
}

bool LineReader::nextByChar(std::string& piece) {
    while (piece.size() < limit_) {
        int c = getc_unlocked(stream_);
        if (c == EOF) break;
        piece.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !piece.empty();
}

BoundedLineReader::Result BoundedLineReader::next(std::string& line) {
    if (!reader_.next(line)) return Result::End;
    ++lineNo_;
    if (line.back() == '\n' || line.size() <= limit_) {
        chomp(line);
        return Result::Line;
    }
    line.resize(limit_);
    std::string rest;
    while (reader_.next(rest) && rest.back() != '\n') {
    }
    return Result::TooLong;
}

void chomp(std::string& s, bool stripCr) {
    if (!s.empty() && s.back() == '\n') {
        s.pop_back();
        if (stripCr && !s.empty() && s.back() == '\r') s.pop_back();
    }
}

}  // namespace sysutil
