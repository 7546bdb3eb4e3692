#include "applier/runresult.h"

#include "applier/config.h"
#include "applier/frame.h"
#include "applier/repkeys.h"
#include "applier/settings.h"
#include "common/writelog.h"
#include "sysutil/atomicfile.h"
#include "sysutil/textescape.h"
#include "sysutil/version.h"

#include <algorithm>

RunResult gRunResult;

const char* outcomeName(Outcome o) {
    switch (o) {
    case Outcome::Applied: return "applied";
    case Outcome::Refused: return "refused";
    case Outcome::Failed: return "failed";
    case Outcome::NotApplicable: return "not_applicable";
    }
    return "failed";
}

namespace {

const char* familyOf(const std::string& key) {
    const RepKey* k = findRepKey(key);
    return k ? k->family : "";
}

// A setting of the key family at this index (-1: at every index).
bool inFamily(const SettingResult& s, const std::string& family, int index) {
    return familyOf(s.key) == family && (index < 0 || s.index == index);
}

std::string skipReason(const RepLineInfo& info) {
    switch (info.skip) {
    case RepSkip::UnknownKey: return "unknown key";
    case RepSkip::NoIndex: return "no index";
    case RepSkip::NoValue: return "no value";
    case RepSkip::IndexRange: return "index out of range";
    case RepSkip::TooLong: return "longer than " + std::to_string(info.limit) + " characters";
    case RepSkip::EmptyCommand: return "an empty command";
    case RepSkip::NulInCommand: return "a command holding a NUL byte";
    case RepSkip::None:
    case RepSkip::NoKey: break;
    }
    return "not taken";
}

}  // namespace

void RunResult::clear() { *this = RunResult(); }

void RunResult::line(std::size_t lineNo, RepLine result, const RepLineInfo& info) {
    if (info.skip == RepSkip::NoKey) return;
    SettingResult s;
    s.line = lineNo;
    s.key = info.key;
    const RepKey* k = findRepKey(info.key);
    s.index = k && k->indexed && info.skip != RepSkip::NoIndex ? static_cast<int>(info.index) : -1;
    s.value = info.key == "rootpw" ? kMaskedValue : info.value;
    if (result == RepLine::Skipped) {
        s.settled = true;
        s.outcome = Outcome::Refused;
        s.why = skipReason(info);
        settings_.push_back(s);
        return;
    }
    if (result == RepLine::Stored) {
        // A later line of the same key and index takes the earlier one's
        // place (for a list, slot by slot).
        s.slots = info.slots.empty() ? std::vector<int> {0} : info.slots;
        for (SettingResult& old : settings_) {
            if (old.settled || old.key != s.key || old.index != s.index || old.slots.empty()) continue;
            for (int slot : s.slots) std::erase(old.slots, slot);
            if (old.slots.empty()) {
                old.settled = true;
                old.outcome = Outcome::NotApplicable;
                old.why = "replaced by line " + std::to_string(lineNo);
            }
        }
    }
    settings_.push_back(s);
}

void RunResult::tooLong(std::size_t lineNo, const std::string& key) {
    SettingResult s;
    s.line = lineNo;
    s.key = key;
    s.settled = true;
    s.outcome = Outcome::Refused;
    s.why = "longer than " + std::to_string(kRepLineMax) + " characters";
    settings_.push_back(s);
}

SettingResult* RunResult::latestOpen(const std::string& key, int index) {
    for (auto it = settings_.rbegin(); it != settings_.rend(); ++it)
        if (!it->settled && it->key == key && it->index == index) return &*it;
    return nullptr;
}

void RunResult::settleLatest(const std::string& key, int index, Outcome outcome, const std::string& why) {
    if (SettingResult* s = latestOpen(key, index)) {
        s->settled = true;
        s->outcome = outcome;
        s->why = why;
    }
}

void RunResult::refuse(const std::string& key, int index, const std::string& reason) {
    settleLatest(key, index, Outcome::Refused, reason);
}

void RunResult::fail(const std::string& key, int index, const std::string& step) {
    settleLatest(key, index, Outcome::Failed, step);
}

void RunResult::notApplicableAt(std::size_t lineNo, const std::string& reason) {
    settleWhere([lineNo](const SettingResult& s) { return s.line == lineNo; }, Outcome::NotApplicable, reason);
}

void RunResult::refuseAt(std::size_t lineNo, const std::string& reason) {
    settleWhere([lineNo](const SettingResult& s) { return s.line == lineNo; }, Outcome::Refused, reason);
}

bool RunResult::isOpen(std::size_t lineNo) const {
    return std::any_of(settings_.begin(), settings_.end(),
                       [lineNo](const SettingResult& s) { return s.line == lineNo && !s.settled; });
}

std::size_t RunResult::lineHolding(const std::string& key, int index, int slot) const {
    for (auto it = settings_.rbegin(); it != settings_.rend(); ++it)
        if (it->key == key && it->index == index && std::find(it->slots.begin(), it->slots.end(), slot) != it->slots.end())
            return it->line;
    return 0;
}

void RunResult::notApplicable(const std::string& family, int index, const std::string& reason,
                              const std::string& except) {
    settleWhere(
        [&](const SettingResult& s) {
            return inFamily(s, family, index) && s.key != except;
        },
        Outcome::NotApplicable, reason);
}

void RunResult::failFamily(const std::string& family, int index, const std::string& step) {
    settleWhere([&](const SettingResult& s) { return inFamily(s, family, index); }, Outcome::Failed, step);
}

void RunResult::settleFamily(const std::string& family, int index) {
    settleWhere([&](const SettingResult& s) { return inFamily(s, family, index); }, Outcome::Applied, "");
}

void RunResult::settleKey(const std::string& key) {
    settleWhere([&key](const SettingResult& s) { return s.key == key; }, Outcome::Applied, "");
}

std::size_t RunResult::notApplied() const {
    return static_cast<std::size_t>(std::count_if(settings_.begin(), settings_.end(), [](const SettingResult& s) {
        return s.settled && s.outcome != Outcome::Applied;
    }));
}

// Why a value is not of its kind (a list item by item), or "".
static std::string notOfKind(const SettingResult& s, const KindRules& rules) {
    const RepKey* k = findRepKey(s.key);
    if (!k || !k->checked) return "";
    const std::vector<std::string> items = k->list ? splitRepItems(s.value) : std::vector<std::string> {s.value};
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string reason;
        if (items[i].empty() || valueOfKind(items[i].c_str(), k->valueKind, rules, reason)) continue;
        return k->list ? "item " + std::to_string(i + 1) + ": " + reason : reason;
    }
    return "";
}

void RunResult::settleOpen(int status) {
    for (SettingResult& s : settings_) {
        if (s.settled) continue;
        s.settled = true;
        const std::string unfit = status != 0 ? notOfKind(s, rules_) : "";
        if (!unfit.empty()) {
            s.outcome = Outcome::Refused;
            s.why = unfit;
        } else if (status != 0) {
            s.outcome = Outcome::Failed;
            s.why = step_.empty() ? "the run stopped before its step" : "the run stopped in step: " + step_;
        }
    }
}

std::string RunResult::json(int status, const std::string& version) {
    using sysutil::jsonString;
    settleOpen(status);
    auto orNull = [](const std::string& s) { return s.empty() ? std::string("null") : jsonString(s); };
    std::string out = "{\n  \"version\": " + jsonString(version) + ",\n";
    out += "  \"os\": " + orNull(os_) + ",\n";
    out += "  \"rep_file\": " + orNull(repFile_) + ",\n  \"settings\": [";
    for (std::size_t i = 0; i < settings_.size(); ++i) {
        const SettingResult& s = settings_[i];
        out += std::string(i ? "," : "") + "\n    {\"line\": " + std::to_string(s.line) +
               ", \"key\": " + jsonString(s.key) +
               ", \"index\": " + (s.index < 0 ? std::string("null") : std::to_string(s.index)) +
               ", \"value\": " + jsonString(s.value) + ", \"outcome\": " + jsonString(outcomeName(s.outcome));
        if (s.outcome == Outcome::Failed)
            out += ", \"step\": " + jsonString(s.why);
        else if (s.outcome != Outcome::Applied)
            out += ", \"reason\": " + jsonString(s.why);
        out += "}";
    }
    out += std::string(settings_.empty() ? "" : "\n  ") + "],\n";
    out += "  \"not_applied\": " + std::to_string(notApplied()) + ",\n";
    out += "  \"exit_status\": " + std::to_string(status < 0 ? 255 : status) + "\n}\n";
    return out;
}

namespace {

std::string settingName(const std::string& key, int index) {
    return index < 0 ? key : key + "[" + std::to_string(index) + "]";
}

std::string itemReason(int item, const std::string& reason) {
    return item > 0 ? "item " + std::to_string(item) + ": " + reason : reason;
}

}  // namespace

void logRefusal(const std::string& key, int index, int item, const std::string& reason) {
    const std::string name = settingName(key, index);
    const std::string where = item > 0 ? name + " (item " + std::to_string(item) + ")" : name;
    writeLog(gLogFp, "Error: rep value %s is %s; it is refused.", where.c_str(), reason.c_str());
}

void refuseSetting(const std::string& key, int index, int item, const std::string& reason) {
    logRefusal(key, index, item, reason);
    gRunResult.refuse(key, index, itemReason(item, reason));
}

void refuseSettingAt(std::size_t line, const std::string& key, int index, int item, const std::string& reason) {
    if (!gRunResult.isOpen(line)) return;
    logRefusal(key, index, item, reason);
    gRunResult.refuseAt(line, itemReason(item, reason));
}

void ignoreSettingAt(std::size_t line, const std::string& key, int index, const std::string& reason) {
    if (!gRunResult.isOpen(line)) return;
    writeLog(gLogFp, "Warning: rep setting %s is ignored: %s.", settingName(key, index).c_str(), reason.c_str());
    gRunResult.notApplicableAt(line, reason);
}

void failEntryNetwork(const InterfaceSettings& e, const std::string& step) {
    if (e.repEntry <= 0) return;
    gRunResult.failFamily("IPv4", e.repEntry - 1, step);
    gRunResult.failFamily("IPv6", e.repEntry - 1, step);
    // hostname[N], N > 0, is the entry's DHCP host name, in the same file.
    if (e.repEntry > 1) gRunResult.failFamily("host name", e.repEntry - 1, step);
}

namespace {

const char* gatewayKey(int position) { return position == 0 ? "gateway" : "gateway_mlt"; }

}  // namespace

std::size_t gatewayLineOf(const InterfaceSettings& e, int position) {
    const int index = e.repEntry - 1;
    if (index < 0) return 0;
    return gRunResult.lineHolding(gatewayKey(position), index, position == 0 ? 0 : position - 1);
}

void refuseGateway(const InterfaceSettings& e, int position, const std::string& reason) {
    if (const std::size_t line = gatewayLineOf(e, position))
        refuseSettingAt(line, gatewayKey(position), e.repEntry - 1, position, reason);
}

void ignoreGateway(const InterfaceSettings& e, int position, const std::string& reason) {
    if (const std::size_t line = gatewayLineOf(e, position))
        ignoreSettingAt(line, gatewayKey(position), e.repEntry - 1, reason);
}

bool writeRunResult(int status) {
    // Without a log there is no log folder to write into (err1).
    if (!gLogDir[0] || !gLogFp) return false;
    const std::string path = std::string(gLogDir) + "/" + kResultFileName;
    // Command lines may hold secrets: the file is root's alone, as the log.
    if (sysutil::writeFileAtomic(path, gRunResult.json(status, sysutil::kToolsVersion), kResultFileMode)) return true;
    writeLog(gLogFp, "The result file %s could not be written.", path.c_str());
    return false;
}
