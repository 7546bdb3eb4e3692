// CMessage: the one logging facade of drvpick, over libl4qpx.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace drvsel {

enum L4_LOG_LEVEL { LOG_ERR = 0, LOG_WRN = 1, LOG_INF = 2, LOG_TRC = 3, LOG_DBG = 4 };

inline constexpr const char* sccMsgPrefix[] = {"[ERR] ", "[WRN] ", "[INF] ", "[TRC] ", "[DBG] "};
inline constexpr int sclL4Level[] = {8000, 7000, 6000, 5000, 4000};

// A message is formatted into a buffer of this size (longer text is cut).
constexpr std::size_t kMessageBufferSize = 1024;

class CMessage {
public:
    void Init(const char* name);
    void Print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void HexDump(int level, const void* data, int length);
    void Final();

    int Handle() const { return handle_; }

    // Tests: every printed message is also appended here as "<prefix><text>".
    void SetCapture(std::vector<std::string>* sink) { capture_ = sink; }

private:
    int handle_ = 0;
    std::vector<std::string>* capture_ = nullptr;
};

}  // namespace drvsel
