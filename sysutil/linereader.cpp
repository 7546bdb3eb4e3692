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

void chomp(std::string& s, bool stripCr) {
    if (!s.empty() && s.back() == '\n') {
        s.pop_back();
        if (stripCr && !s.empty() && s.back() == '\r') s.pop_back();
    }
}

}  // namespace sysutil
