#include "checker/linecheck.h"

#include "applier/repkeys.h"
#include "applier/settings.h"

#include <cstdio>

namespace {

// The comma-list keys, by the parser's table.
bool isListKey(const std::string& k) {
    const RepKey* key = findRepKey(k);
    return key && key->list;
}

// A whole decimal number, as written: an optional sign and digits only.
bool isNumber(const std::string& s) {
    // For an empty string s[0] is the terminating NUL, so `i` stays 0 and the next line returns
    // false. A lone sign fails there too.
    std::size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

std::string quoted(const std::string& s) { return "\"" + printable(s) + "\""; }

bool hasControl(const std::string& s) {
    // Read as unsigned char, so bytes from 0x80 up, as in UTF-8 text, do not pass for control
    // characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::string fieldName(const std::string& key) {
    if (key == "dhcp") return "IPv4 mode (dhcp)";
    if (key == "dhcp_ipv6") return "IPv6 mode (dhcp_ipv6)";
    return key;
}

std::string targetOf(const RepLineInfo& info, RepLine kind) {
    // The kind decides before the key does, as a time zone or command line has a fixed target
    // text.
    if (kind == RepLine::Timezone) return "time zone";
    if (kind == RepLine::Command) return "user command";
    if (info.key == "rootpw") return "root password";
    if (info.key == "compname") return "computer name";
    if (!info.indexed) return info.key;
    return fieldName(info.key) + " of entry " + std::to_string(info.index);
}

}  // namespace

const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::Applied: return "applied";
    case Verdict::Cut: return "cut";
    case Verdict::Misread: return "misread";
    case Verdict::Overridden: return "overridden";
    case Verdict::Ignored: return "ignored";
    case Verdict::Refused: return "refused";
    case Verdict::Empty: return "empty";
    }
    return "";
}

void LineVerdict::set(Verdict v, const std::string& text) {
    // Relies on the order of the enum: a verdict only moves to a later one. A Misread line that is
    // also Cut stays Misread but gets both notes. Empty is never changed.
    if (static_cast<int>(v) > static_cast<int>(verdict) && verdict != Verdict::Empty) verdict = v;
    if (!text.empty()) notes.push_back(text);
}

void LineVerdict::note(const std::string& text, bool warning) {
    notes.push_back(text);
    if (warning) warn = true;
}

bool counts(const LineVerdict& v) {
    // A warning is enough to make an applied line not count, while an empty line does no harm.
    return (v.verdict == Verdict::Applied && !v.warn) || v.verdict == Verdict::Empty;
}

std::string printable(const std::string& text) {
    return escapeText(text, EscapeStyle::Hex);
}

void LineChecker::tooLong(std::size_t lineNo, const std::string& head) {
    LineVerdict v;
    v.lineNo = lineNo;
    v.key = repLineKey(head).substr(0, kRepKeyLogMax);
    v.label = v.key;
    v.target = "(none)";
    v.verdict = Verdict::Refused;
    v.notes.push_back("longer than " + std::to_string(kRepLineMax) + " characters: the whole line is refused");
    // No claim is made, so an earlier line with the same key keeps its field.
    lines_.push_back(v);
}

LineVerdict* LineChecker::lastOf(const std::string& key, int entry) {
    // Slot 0 stands for the whole field of a plain key. For a list key this finds the line that
    // holds the first item. Keys without an index are stored with entry -1.
    auto it = owner_.find(key + "#" + std::to_string(entry) + "#0");
    return it == owner_.end() ? nullptr : &lines_[it->second];
}

// `v` must already be an element of lines_, because its position is worked out from its address.
void LineChecker::claim(LineVerdict& v, int slot) {
    const std::string id = v.key + "#" + std::to_string(v.entry) + "#" + std::to_string(slot);
    auto it = owner_.find(id);
    if (it != owner_.end()) {
        LineVerdict& old = lines_[it->second];
        std::erase(old.slots, slot);
        // A list line is overridden only when its last slot is gone. If one line holds slots 0 and
        // 1 and a later one fills slot 0, the earlier line keeps slot 1 and its verdict.
        if (old.slots.empty())
            old.set(Verdict::Overridden, "replaced by line " + std::to_string(v.lineNo));
    }
    // A position stays valid when lines_ grows and moves its elements; a pointer would not.
    owner_[id] = static_cast<std::size_t>(&v - lines_.data());
    v.slots.push_back(slot);
}

void LineChecker::parsed(std::size_t lineNo, const std::string& line, RepLine result, const std::string& extra,
                         const RepLineInfo& info) {
    LineVerdict v;
    v.lineNo = lineNo;
    v.kind = result;
    v.key = info.key.substr(0, kRepKeyLogMax);
    v.label = info.indexed && info.skip != RepSkip::NoIndex ? v.key + "[" + info.indexText + "]" : v.key;
    v.target = targetOf(info, result);
    if (info.indexed) v.entry = static_cast<int>(info.index);
    const bool secret = info.key == "rootpw";

    if (line.empty()) {
        v.verdict = Verdict::Empty;
        v.target = "(none)";
        lines_.push_back(v);
        return;
    }
    if (result == RepLine::Skipped) {
        v.verdict = Verdict::Refused;
        v.target = "(none)";
        const std::string limit = std::to_string(info.limit);
        switch (info.skip) {
        case RepSkip::NoKey: v.notes.push_back("no key"); break;
        case RepSkip::UnknownKey: v.notes.push_back("unknown key " + quoted(v.key)); break;
        case RepSkip::NoIndex: v.notes.push_back("the key needs an index: " + v.key + "[N]="); break;
        case RepSkip::NoValue: v.notes.push_back("no value"); break;
        case RepSkip::IndexRange:
            v.notes.push_back(info.key == "cmd"
                                  ? "index " + printable(info.indexText) + " is above " + std::to_string(kRepCmdIndexMax)
                                  : "index " + printable(info.indexText) + " is outside 0.." +
                                        std::to_string(kRepEntries - 1));
            break;
        case RepSkip::TooLong:
            v.notes.push_back(isListKey(info.key) ? "an item is longer than " + limit + " characters"
                                                  : "the value is longer than " + limit + " characters");
            break;
        case RepSkip::EmptyCommand: v.notes.push_back("an empty command"); break;
        case RepSkip::NulInCommand:
            v.notes.push_back("the command holds a NUL byte: the whole line is refused");
            break;
        case RepSkip::None: break;
        }
        lines_.push_back(v);
        return;
    }

    // An index that is not a number reads as 0 (or as far as it is one).
    if (info.indexed && !isNumber(info.indexText))
        v.set(Verdict::Misread, "index " + quoted(info.indexText) + " is not a number: read as " +
                                    std::to_string(info.index));

    if (result == RepLine::Command) {
        v.value = extra;
        v.notes.push_back("appended to sysrep.sh, run after the DNS step");
        lines_.push_back(v);
        return;
    }
    if (result == RepLine::Timezone) {
        v.value = extra;
        if (info.cut)
            v.set(Verdict::Cut, "only the first " + std::to_string(kTimezoneMax) + " characters are applied");
        v.notes.push_back("applied at once, while the file is read");
        lines_.push_back(v);
        return;
    }

    // What follows the first "=" is what the author meant as the value.
    const std::size_t eq = line.find('=');
    const std::string written = eq == std::string::npos ? std::string() : line.substr(eq + 1);

    if (info.key == "dhcp" || info.key == "dhcp_ipv6") {
        const InterfaceSettings& e = gIf[info.index];
        v.value = info.key == "dhcp" ? e.bootproto : e.dhcp_ipv6;
        if (!isNumber(info.value))
            v.set(Verdict::Misread, quoted(info.value) + " is not a number: read as " + v.value);
    } else if (!secret && !isListKey(info.key)) {
        v.value = info.value.substr(0, info.cut ? info.limit : std::string::npos);
    }
    if (secret) v.target = "root password";

    if (info.cut) {
        v.set(Verdict::Cut, "only the first " + std::to_string(info.limit) + " characters are kept");
    } else if (!isListKey(info.key) && info.value != written) {
        v.set(Verdict::Cut, secret ? "the value stops at a further \"=\""
                                   : "the value read is " + quoted(info.value) + ", not all of " + quoted(written));
    }
    if (!secret && hasControl(info.value)) v.note("the value holds a control character", true);

    if (isListKey(info.key)) {
        // The items stored, and those that were not.
        const std::vector<std::string> items = splitRepItems(info.value);
        std::string shown;
        for (int s : info.slots) shown += (shown.empty() ? "" : ",") + printable(items[s]);
        v.value = shown;
        std::size_t used = info.slots.empty() ? 0 : static_cast<std::size_t>(info.slots.back()) + 1;
        bool dropped = false;
        for (std::size_t i = used; i < items.size(); ++i)
            if (!items[i].empty()) dropped = true;
        if (info.slots.empty())
            v.set(Verdict::Ignored, "no item is stored (an empty first item ends the list)");
        else if (dropped)
            v.set(Verdict::Cut, items.size() > static_cast<std::size_t>(kMltSlots) && used == kMltSlots
                                    ? "only " + std::to_string(kMltSlots) + " items are kept"
                                    : "an empty item ends the list: the items after it are dropped");
        lines_.push_back(v);
        LineVerdict& me = lines_.back();
        for (int s : info.slots) claim(me, s);
        return;
    }
    lines_.push_back(v);
    claim(lines_.back(), 0);
}
