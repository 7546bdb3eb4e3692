#include "sysutil/linereader.h"

namespace sysutil {

bool LineReader::next(std::string& piece) {
    piece.clear();
    if (!stream_ || limit_ == 0) return false;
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
