#include "checker/report.h"

#include "checker/linecheck.h"
#include "checker/options.h"
#include "applier/runresult.h"
#include "common/ostype.h"

#include <cstdio>

namespace {

std::string lineLabel(const LineVerdict& v) {
    return v.label.empty() ? std::string("(no key)") : printable(v.label);
}

std::string shownValue(const LineVerdict& v) {
    if (v.kind == RepLine::Skipped || v.target == "root password") return "";
    return " = \"" + printable(v.value) + "\"";
}

std::string pad(const std::string& s, std::size_t width) {
    return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

std::size_t notApplied(const std::vector<LineVerdict>& lines) {
    std::size_t n = 0;
    for (const LineVerdict& v : lines)
        if (!counts(v)) ++n;
    return n;
}

}  // namespace

int checkStatus(const std::vector<LineVerdict>& lines) {
    return notApplied(lines) == 0 ? kCheckAllApplied : kCheckNotAll;
}

std::string textReport(const CheckResult& r) {
    std::string out = "rep file " + printable(r.file) + "\n";
    for (const LineVerdict& v : r.lines) {
        std::string head = "line " + std::to_string(v.lineNo);
        out += pad(head, 9) + pad(lineLabel(v), 20) + pad(verdictName(v.verdict), 11);
        out += v.verdict == Verdict::Empty ? "" : printable(v.target) + shownValue(v);
        out += "\n";
        for (const std::string& n : v.notes) out += std::string(40, ' ') + "- " + n + "\n";
    }
    const CheckPlan& p = r.plan;
    if (p.osType == kNoOs) {
        out += "distribution: not given (--os tells which writers run and what they skip)\n";
    } else {
        out += std::string("distribution: ") + osTypeName(p.osType) + "\nwriters, in order:\n";
        for (const WriterStep& w : p.writers) out += "  " + pad(w.step, 28) + w.name + "\n";
        out += "entries:\n";
        if (p.entries.empty()) out += "  none has a dhcp or dhcp_ipv6 line\n";
        for (const EntryPlan& e : p.entries) {
            out += "  entry " + std::to_string(e.entry);
            if (e.written)
                out += " -> " + printable(e.nic) + " by " + e.writer + "\n";
            else
                out += ": not written: " + printable(e.reason) + "\n";
        }
        out += "host name: ";
        out += p.hostname.empty() ? "(empty)" : "\"" + printable(p.hostname) + "\" from " + p.hostnameFrom;
        out += "\n";
        for (const std::string& n : p.notes) out += "note: " + printable(n) + "\n";
    }
    if (!p.stop.empty()) out += "the run stops: " + printable(p.stop) + "\n";
    const std::size_t bad = notApplied(r.lines);
    out += "result: " + std::to_string(r.lines.size()) + " lines, " +
           (bad == 0 ? std::string("every line will be applied") : std::to_string(bad) + " will not be applied as written") +
           " (exit status " + std::to_string(r.status) + ")\n";
    return out;
}

// The outcome a run's result file gives the setting of this line (the same
// names): a line that is read, kept and used is applied; one left out
// because the run stops, or that stops it, is failed; one that nothing uses
// is not applicable.
const char* lineOutcome(const LineVerdict& v) {
    if (v.stopsRun) return outcomeName(Outcome::Failed);
    switch (v.verdict) {
    case Verdict::Empty: return nullptr;
    case Verdict::Refused: return outcomeName(Outcome::Refused);
    case Verdict::Ignored: return outcomeName(v.leftByStop ? Outcome::Failed : Outcome::NotApplicable);
    case Verdict::Overridden: return outcomeName(Outcome::NotApplicable);
    case Verdict::Applied:
    case Verdict::Cut:
    case Verdict::Misread: break;
    }
    return outcomeName(Outcome::Applied);
}

std::string jsonReport(const CheckResult& r) {
    auto list = [](const std::vector<std::string>& items) {
        std::string s = "[";
        for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + jsonString(items[i]);
        return s + "]";
    };
    const CheckPlan& p = r.plan;
    std::string out = "{\n  \"file\": " + jsonString(r.file) + ",\n";
    out += "  \"os\": " + (p.osType == kNoOs ? std::string("null") : jsonString(osTypeName(p.osType))) + ",\n";
    out += "  \"status\": " + std::to_string(r.status) + ",\n  \"lines\": [";
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        const LineVerdict& v = r.lines[i];
        const bool hideValue = v.kind == RepLine::Skipped || v.target == "root password";
        const char* outcome = lineOutcome(v);
        out += std::string(i ? "," : "") + "\n    {\"line\": " + std::to_string(v.lineNo) +
               ", \"key\": " + jsonString(v.key) + ", \"label\": " + jsonString(v.label) +
               ", \"entry\": " + (v.entry >= 0 && v.kind != RepLine::Skipped ? std::to_string(v.entry) : "null") +
               ", \"target\": " + jsonString(v.target) +
               ", \"value\": " + (hideValue ? std::string("null") : jsonString(v.value)) +
               ", \"verdict\": " + jsonString(verdictName(v.verdict)) + ", \"outcome\": " +
               (outcome ? jsonString(outcome) : std::string("null")) +
               ", \"applied\": " + (counts(v) ? "true" : "false") +
               ", \"stops_run\": " + (v.stopsRun ? "true" : "false") + ", \"notes\": " + list(v.notes) + "}";
    }
    out += "\n  ],\n";
    if (p.osType == kNoOs) {
        out += "  \"writers\": null,\n  \"entries\": null,\n  \"hostname\": null,\n";
    } else {
        out += "  \"writers\": [";
        for (std::size_t i = 0; i < p.writers.size(); ++i)
            out += std::string(i ? ", " : "") + "{\"step\": " + jsonString(p.writers[i].step) +
                   ", \"function\": " + jsonString(p.writers[i].name) + "}";
        out += "],\n  \"nics_known\": " + std::string(p.nicsKnown ? "true" : "false") + ",\n  \"entries\": [";
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            const EntryPlan& e = p.entries[i];
            out += std::string(i ? "," : "") + "\n    {\"entry\": " + std::to_string(e.entry) +
                   ", \"place\": " + (e.position >= 0 ? std::to_string(e.position) : "null") +
                   ", \"written\": " + (e.written ? "true" : "false") +
                   ", \"interface\": " + (e.written ? jsonString(e.nic) : "null") +
                   ", \"writer\": " + (e.written ? jsonString(e.writer) : "null") +
                   ", \"reason\": " + (e.written ? "null" : jsonString(e.reason)) + "}";
        }
        out += std::string(p.entries.empty() ? "" : "\n  ") + "],\n";
        out += "  \"hostname\": {\"name\": " + jsonString(p.hostname) + ", \"from\": " +
               (p.hostnameFrom.empty() ? "null" : jsonString(p.hostnameFrom)) + "},\n";
        out += "  \"notes\": " + list(p.notes) + ",\n";
    }
    out += "  \"stop\": " + (p.stop.empty() ? std::string("null") : jsonString(p.stop)) + ",\n";
    std::size_t bad = notApplied(r.lines);
    out += "  \"summary\": {\"lines\": " + std::to_string(r.lines.size()) + ", \"not_applied\": " +
           std::to_string(bad) + "}\n}\n";
    return out;
}
