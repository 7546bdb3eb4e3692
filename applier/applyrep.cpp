#include "applier/applyrep.h"

#include "applier/config.h"
#include "applier/frame.h"
#include "applier/passwd.h"
#include "applier/repkinds.h"
#include "applier/repparse.h"
#include "applier/settings.h"
#include "applier/usercmd.h"
#include "applier/writers.h"
#include "common/ostype.h"
#include "common/writelog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// The rep file carries the root password in a reversible encoding and stays
// in the etc folder after the run: it is made readable by root alone before
// anything is read from it.
void restrictRepFile(std::FILE* f, const std::string& path) {
    struct stat st {};
    const int fd = ::fileno(f);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;  // read errors are judged below
    if ((st.st_mode & 07777) == kRepFileMode) return;
    if (::fchmod(fd, kRepFileMode) != 0)
        writeLog(gLogFp, "Could not make %s readable by root only: %s", path.c_str(), std::strerror(errno));
}

// What Morwick does with each line while the file is read: a time zone is
// applied at once, a command goes into sysrep.sh, an over-long line is logged.
class RepApplier : public RepLineHandler {
public:
    explicit RepApplier(void (*applyZone)(const char*)) : applyZone_(applyZone) {}

    void tooLong(std::size_t lineNo, const std::string& head) override {
        // A cut line is a setting nobody wrote (a cut command runs
        // something else): none of it is applied.
        writeLog(gLogFp, "Error: rep file line %zu (key %.*s) is longer than %zu characters; it is refused.",
                 lineNo, static_cast<int>(kRepKeyLogMax), repLineKey(head).c_str(), kRepLineMax);
    }

    void parsed(std::size_t, const std::string&, RepLine result, const std::string& extra,
                const RepLineInfo& info) override {
        if (info.skip == RepSkip::NulInCommand)
            logRefusal("cmd", static_cast<int>(info.index), 0, "a command holding a NUL byte");
        switch (result) {
        case RepLine::Timezone:
            applyZone_(extra.c_str());
            break;
        case RepLine::Command:
            if (appendCommand(extra.c_str()))
                gCommandFlag = 1;
            else
                writeLog(gLogFp, "Appending a command to %s/%s failed.", gBinDir, kUserScript);
            break;
        default:
            break;
        }
    }

private:
    void (*applyZone_)(const char*);
};

}  // namespace

void applyRep(const char* name) {
    writeLog(gLogFp, "Morwick: applyRep(): OsType = %d", gOsType);
    const WriterSet* w = writersFor(gOsType);
    if (!w) abortApp("QPX don't support this OS!!");
    auto applyZone = timezoneWriterFor(gOsType);

    std::string path = std::string(gEtcDir) + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) abortApp("%s", errText(16));
    restrictRepFile(f, path);
    RepApplier lines(applyZone);
    parseRepStream(f, lines);
    // A rep file that opens but cannot be read (a directory, a read error)
    // is as unusable as one that cannot be opened: nothing is applied.
    const bool unreadable = std::ferror(f) != 0;
    std::fclose(f);
    if (unreadable) abortApp("%s", errText(16));

    refuseUnfitValues(KindRules {w->prefixMask, w->routeLines});

    if (w->prepareGateway) w->prepareGateway();
    if (w->nicOrder) w->nicOrder();
    chgPasswd();
    if (w->hostname) w->hostname();
    if (w->markSlaves) w->markSlaves();
    if (w->network) w->network();
    if (w->bond) w->bond();
    if (w->dns) w->dns();
    if (gCommandFlag) executeCommand();
    if (w->restoreDhcp) {
        int ret = w->restoreDhcp();
        if (ret < 0) writeLog(gLogFp, "SUSE_restoreDHCPconfig error(ErrCode=%d)", ret);
    }
    writeLog(gLogFp, "%s", infoText(13));
}
