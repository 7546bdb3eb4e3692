// What the run of Morwick does with the stored settings on one distribution:
// which writers run, which entry goes to which interface or bond, which
// entries are skipped and why, and which lines no step uses or a step
// refuses. Looks at the settings the applier's parser stored.
#pragma once

#include "checker/linecheck.h"
#include "checker/options.h"

#include <string>
#include <vector>

struct WriterStep {
    std::string step;   // "network", "DNS", ...
    std::string name;   // the applier's function
};

struct EntryPlan {
    int entry = -1;          // index in the rep file
    int position = -1;       // place after the NIC ordering (-1: dropped)
    bool written = false;
    std::string nic;         // interface (or bond) it is written to
    std::string writer;
    std::string reason;      // why it is not written
};

struct CheckPlan {
    int osType = kNoOs;
    bool nicsKnown = false;
    std::vector<WriterStep> writers;
    std::vector<EntryPlan> entries;     // entries with an IPv4 or IPv6 mode
    std::string hostname;               // the name the host name writer writes
    std::string hostnameFrom;           // "compname", "hostname[0]" or ""
    std::string stop;                   // why the run stops, "" when it does not
    std::vector<std::string> notes;     // about the run as a whole
};

// OS-independent rules (the root password's marker, entries without a mode,
// fields their mode does not use), then, with an OS, that distribution's
// writers and the interfaces given. Updates the line verdicts.
CheckPlan planRun(const CheckOptions& options, LineChecker& checker);
