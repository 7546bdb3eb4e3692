// Line reading with a length limit. A line longer than the limit is handed
// over in pieces of at most `limit` characters, each piece counting as a line
// of its own; a piece keeps its newline when the newline fits.
#pragma once

#include <cstdio>
#include <string>

namespace sysutil {

class LineReader {
public:
    // Reads from an open stream it does not own.
    LineReader(std::FILE* stream, std::size_t limit) : stream_(stream), limit_(limit) {}

    // Next piece into `piece` (newline included when it fits); false at end of file.
    bool next(std::string& piece);

private:
    std::FILE* stream_;
    std::size_t limit_;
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
