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

// Strips one trailing "\n" (and a "\r" before it when stripCr) in place.
void chomp(std::string& s, bool stripCr = false);

}  // namespace sysutil
