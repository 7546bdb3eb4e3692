// The account of one run, per setting of the rep file: what became of it.
// Written as <logdir>/result.json at the end of every run (also one that
// stops) and archived with the log. MorwickCheck gives its verdicts in the
// same outcome names.
#pragma once

#include "applier/repkinds.h"
#include "applier/repparse.h"

#include "common/runfiles.h"

#include <cstddef>
#include <sys/types.h>
#include <string>
#include <vector>

constexpr const char* kMaskedValue = "********";
constexpr mode_t kResultFileMode = 0600;
// The key families a NIC entry's network writers settle together.
constexpr const char* kNetworkFamilies[] = {"IPv4", "IPv6", "NIC order"};

enum class Outcome {
    Applied,         // written or done
    Refused,         // not taken: not of its kind, too long, no index, ... (reason)
    Failed,          // its step failed or the run stopped before it was done (step)
    NotApplicable,   // taken, but nothing on this machine uses it (reason)
};

// "applied", "refused", "failed", "not_applicable".
const char* outcomeName(Outcome o);

struct SettingResult {
    std::size_t line = 0;
    std::string key;
    int index = -1;              // -1 for a key without one
    std::string value;           // kMaskedValue for the root password
    bool settled = false;        // false: its step has not finished yet
    Outcome outcome = Outcome::Applied;
    std::string why;             // reason, or the step that failed
    std::vector<int> slots;      // slots it still holds (a later line takes them over)
};

class RunResult {
public:
    void clear();
    void setOs(const std::string& os) { os_ = os; }
    void setRepFile(const std::string& name) { repFile_ = name; }
    // What the writers of this system take (a run that stops before the
    // values are checked still names the ones not of their kind).
    void setKindRules(const KindRules& rules) { rules_ = rules; }
    // The step now running (named in "failed" when the run stops in it).
    void setStep(const std::string& step) { step_ = step; }

    // One line as the parser took it; an empty line is not a setting.
    void line(std::size_t lineNo, RepLine result, const RepLineInfo& info);
    // A line longer than the parser takes.
    void tooLong(std::size_t lineNo, const std::string& key);

    // The latest line of this key and index that is still open.
    void refuse(const std::string& key, int index, const std::string& reason);
    void fail(const std::string& key, int index, const std::string& step);
    // Every open setting of the key family (repkeys.h) and index; index -1
    // for all indices.
    // `except` names a key of the family left as it is.
    void notApplicable(const std::string& family, int index, const std::string& reason,
                       const std::string& except = "");
    // The setting of this line, when it is still open.
    void notApplicableAt(std::size_t lineNo, const std::string& reason);
    void refuseAt(std::size_t lineNo, const std::string& reason);
    bool isOpen(std::size_t lineNo) const;
    // The latest line of this key and index that holds the slot (0 for a key
    // without a list), settled or not; 0 when there is none.
    std::size_t lineHolding(const std::string& key, int index, int slot) const;
    void failFamily(const std::string& family, int index, const std::string& step);
    // The step of these keys' family has finished: what is still open was applied.
    // Index -1: every index.
    void settleFamily(const std::string& family, int index = -1);
    void settleKey(const std::string& key);

    // How many settings were not applied.
    std::size_t notApplied() const;
    const std::vector<SettingResult>& settings() const { return settings_; }

    // The document; every open setting counts as failed in the step that was
    // running when `status` is not 0, else as applied.
    std::string json(int status, const std::string& version);

private:
    SettingResult* latestOpen(const std::string& key, int index);
    void settleLatest(const std::string& key, int index, Outcome outcome, const std::string& why);
    // Gives every open setting that `pick` names the outcome and its why.
    template <class Pick>
    void settleWhere(Pick pick, Outcome outcome, const std::string& why) {
        for (SettingResult& s : settings_)
            if (!s.settled && pick(s)) {
                s.settled = true;
                s.outcome = outcome;
                s.why = why;
            }
    }
    void settleOpen(int status);
    std::string os_, repFile_, step_;
    KindRules rules_;
    std::vector<SettingResult> settings_;
};

extern RunResult gRunResult;

// A setting not taken, logged on a line of its own that names it and noted
// in the result with the same reason: the key, its index (-1 for a key
// without one), the item of a comma list (0 for none, else 1 to 3).
// Refused: the latest open line of the key and index ("item N: " before the
// reason of a list item). A log line only, for a line the parser skipped:
void refuseSetting(const std::string& key, int index, int item, const std::string& reason);
void logRefusal(const std::string& key, int index, int item, const std::string& reason);
void refuseSettingAt(std::size_t line, const std::string& key, int index, int item, const std::string& reason);
// Not applicable: this system's writers pass it over. The two *At calls
// leave a line that is settled already alone (no second log line).
void ignoreSettingAt(std::size_t line, const std::string& key, int index, const std::string& reason);

struct InterfaceSettings;
// The step that writes an entry's addresses failed or left its file as it
// was: its IPv4 and IPv6 settings (and the DHCP host name of an entry past
// the first) failed in that step.
void failEntryNetwork(const InterfaceSettings& e, const std::string& step);
// The rep line that gave an entry's gateway at an address position
// (gateway, or the gateway_mlt item of position 1..3); 0 when none did.
std::size_t gatewayLineOf(const InterfaceSettings& e, int position);
// That gateway, refused or passed over by its writer (refuseSettingAt,
// ignoreSettingAt); nothing when no rep line gave it.
void refuseGateway(const InterfaceSettings& e, int position, const std::string& reason);
void ignoreGateway(const InterfaceSettings& e, int position, const std::string& reason);

// Writes <logdir>/result.json (temp file beside, renamed over); false when it
// could not be written (logged).
bool writeRunResult(int status);
