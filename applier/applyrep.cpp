#include "applier/applyrep.h"

#include "applier/config.h"
#include "applier/frame.h"
#include "applier/passwd.h"
#include "applier/repparse.h"
#include "applier/settings.h"
#include "applier/usercmd.h"
#include "applier/writers.h"
#include "common/ostype.h"
#include "common/writelog.h"
#include "sysutil/linereader.h"

#include <cstdio>
#include <string>

void applyRep(const char* name) {
    writeLog(gLogFp, "Morwick: applyRep(): OsType = %d", gOsType);
    const WriterSet* w = writersFor(gOsType);
    if (!w) abortApp("QPX don't support this OS!!");
    auto applyZone = timezoneWriterFor(gOsType);

    std::string path = std::string(gEtcDir) + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) abortApp("%s", errText(16));
    sysutil::LineReader rd(f, kRepLineMax);
    std::string line, extra;
    while (rd.next(line)) {
        switch (parseRepLine(line, extra)) {
        case RepLine::Timezone:
            applyZone(extra.c_str());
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
    // A rep file that opens but cannot be read (a directory, a read error)
    // is as unusable as one that cannot be opened: nothing is applied.
    const bool unreadable = std::ferror(f) != 0;
    std::fclose(f);
    if (unreadable) abortApp("%s", errText(16));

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
