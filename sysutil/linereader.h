// Line reading with a length limit. A line longer than the limit is handed
// over in pieces of at most `limit` characters, each piece counting as a line
// of its own; a piece keeps its newline when the newline fits. NUL bytes are
// data like any other character.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sysutil {

// Limits up to this size are read a piece at a time through the stream's own
// buffer (one block copy per piece); a reader with a larger limit reads a
// character at a time. The pieces are the same either way.
constexpr std::size_t kLineBlockReadMax = 64 * 1024;

class LineReader {
public:
    // Reads from an open stream it does not own.
    LineReader(std::FILE* stream, std::size_t limit) : stream_(stream), limit_(limit) {}

    // Next piece into `piece` (newline included when it fits); false at end of
    // file. After a read error the characters read before it come as a piece
    // of their own (the stream's error flag tells the caller).
    bool next(std::string& piece);

private:
    bool nextByBlock(std::string& piece);
    bool nextByChar(std::string& piece);

    std::FILE* stream_;
    std::size_t limit_;
    // limit + 2 bytes, all newlines between two reads (see nextByBlock).
    std::vector<char> block_;
};

// Whole lines with a length limit: a line of at most `limit` characters
// (its newline not counted) comes whole; a longer one is never handed over in
// pieces: it is reported as too long, with its first `limit` characters, and
// the rest of it is passed over.
class BoundedLineReader {
public:
    enum class Result { Line, TooLong, End };

    BoundedLineReader(std::FILE* stream, std::size_t limit) : reader_(stream, limit + 1), limit_(limit) {}

    // The next line, without its newline.
    Result next(std::string& line);
    // Number of the line last returned, counting from 1.
    std::size_t lineNumber() const { return lineNo_; }

private:
    LineReader reader_;
    std::size_t limit_;
    std::size_t lineNo_ = 0;
};

// Strips one trailing "\n" (and a "\r" before it when stripCr) in place.
void chomp(std::string& s, bool stripCr = false);

}  // namespace sysutil
