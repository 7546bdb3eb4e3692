// The rep file's line grammar: key[index]=value lines stored into the
// settings of settings.h.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

constexpr std::size_t kRepLineMax = 511;     // a longer line is refused whole
constexpr std::size_t kRepKeyLogMax = 64;    // characters of a refused line's key in the log
constexpr int kRepCmdIndexMax = 100;         // cmd[...] accepts indices up to this
constexpr std::size_t kTimezoneMax = 127;    // the first 127 characters are applied

// What a line turned out to be.
enum class RepLine {
    Skipped,    // unknown key, no value, bad index, or a refused value
    Stored,     // a setting was stored
    Timezone,   // a time zone to apply now (text in `extra`)
    Command,    // a user command to append to sysrep.sh (text in `extra`)
};

// Why a line was skipped.
enum class RepSkip {
    None,
    NoKey,          // nothing but "=", "[" and "]" (an empty line)
    UnknownKey,
    NoIndex,        // an indexed key without its index
    NoValue,
    IndexRange,     // outside 0 .. 6 (cmd: above 100)
    TooLong,        // the value, or one item of a list, is longer than its field
    EmptyCommand,   // nothing after the "=" of a cmd line
    NulInCommand,   // a cmd line holding a NUL byte (it would run only up to it)
};

// The details of one line, for a caller that reports on every line; the
// parse itself is the same with or without them.
struct RepLineInfo {
    std::string key;
    bool indexed = false;
    std::string indexText;      // as written between "[" and "]"
    long index = 0;             // as read (an unreadable number is 0)
    std::string value;          // the value as read (up to a further "=")
    RepSkip skip = RepSkip::None;
    std::size_t limit = 0;      // characters the field holds (TooLong, cut)
    bool cut = false;           // only the first `limit` characters were kept
    std::vector<int> slots;     // list keys: the slots an item was written to
};

// Splits and stores one line (at most kRepLineMax characters).
RepLine parseRepLine(const std::string& line, std::string& extra, RepLineInfo* info = nullptr);

// The items of a list value, split at every comma (empty ones kept).
std::vector<std::string> splitRepItems(const std::string& value);

// The key of a line: its text before the first "=", "[" or "]" (leading ones
// skipped); empty when there is none.
std::string repLineKey(const std::string& line);

// Receives the lines of a rep file in order, as the parser took them.
class RepLineHandler {
public:
    virtual ~RepLineHandler() = default;
    // A line longer than kRepLineMax, refused whole; `head` holds its first
    // kRepLineMax characters.
    virtual void tooLong(std::size_t lineNo, const std::string& head) = 0;
    // Any other line, after parseRepLine stored it (or skipped it).
    virtual void parsed(std::size_t lineNo, const std::string& line, RepLine result, const std::string& extra,
                        const RepLineInfo& info) = 0;
};

// Reads the stream to its end, parsing every line into the settings and
// handing each to the handler. Read errors are left on the stream (ferror).
void parseRepStream(std::FILE* f, RepLineHandler& handler);
