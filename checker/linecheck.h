// What Morwick's rep parser makes of each line of a rep file: the lines are
// read and stored by the applier's own parser, and this handler notes, line
// by line, which setting each one fills, or why it does not.
#pragma once

#include "applier/repparse.h"
#include "sysutil/textescape.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

enum class Verdict {
    Applied,      // will be applied as written
    Cut,          // applied, but only part of what is written
    Misread,      // applied, but read as something else (a number that is none)
    Overridden,   // a later line replaces what it stored
    Ignored,      // stored, but no step of the run uses it
    Refused,      // not stored, or refused by the step that would use it
    Empty,        // an empty line
};

const char* verdictName(Verdict v);

struct LineVerdict {
    std::size_t lineNo = 0;
    std::string label;          // "ipaddr[0]", "dns1": the key as the line names it
    std::string target;         // "ipaddr of entry 0", "root password", ...
    std::string value;          // the value stored (never the password)
    Verdict verdict = Verdict::Applied;
    bool warn = false;          // applied, but not as it is likely meant
    std::vector<std::string> notes;
    bool stopsRun = false;      // the run stops on this line's setting
    bool leftByStop = false;    // the run stops before this line's setting is done
    // What the line stored.
    RepLine kind = RepLine::Skipped;
    std::string key;
    int entry = -1;             // entry of an indexed key (rep index)
    std::vector<int> slots;     // list slots it still holds (not replaced)

    // Downgrades the verdict (a worse one wins) and adds the reason.
    void set(Verdict v, const std::string& note);
    void note(const std::string& text, bool warning);
};

// Is this verdict one of a line that will be applied (exit status 0)?
bool counts(const LineVerdict& v);

// Text safe to print: control characters, quotes, backslashes and bytes
// above 0x7e as escapes.
std::string printable(const std::string& text);
using sysutil::EscapeStyle;
using sysutil::escapeText;

class LineChecker : public RepLineHandler {
public:
    void tooLong(std::size_t lineNo, const std::string& head) override;
    void parsed(std::size_t lineNo, const std::string& line, RepLine result, const std::string& extra,
                const RepLineInfo& info) override;

    std::vector<LineVerdict>& lines() { return lines_; }
    // The line that last stored into a field (key, rep entry), or nullptr.
    LineVerdict* lastOf(const std::string& key, int entry);

private:
    void claim(LineVerdict& v, int slot);
    std::vector<LineVerdict> lines_;
    // (key, entry, slot) -> index into lines_ of the line holding it.
    std::map<std::string, std::size_t> owner_;
};
