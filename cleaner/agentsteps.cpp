#include "cleaner/agentsteps.h"

#include "cleaner/cleancfg.h"
#include "cleaner/cleanframe.h"
#include "common/basedir.h"
#include "common/callsystem.h"
#include "common/writelog.h"
#include "sysutil/shquote.h"

#include <string>

namespace {

// 0 done, 1 the command failed (non-zero status or no shell), 2 it was ended
// by a signal.
int copyOutcome(int ret, int status) {
    if (ret == kCallSignaled) return 2;
    return ret == kCallOk && status == 0 ? 0 : 1;
}

}  // namespace

void saveAgentInfo() {
    using sysutil::shellQuote;
    int status = 0;
    std::string serverInf = std::string(gAgentDir) + "/etc/server.inf";
    int ret = callSystem(&status, "cp %s %s 1>/dev/null 2>&1", shellQuote(serverInf).c_str(), kServerInfBak);
    int outcome = copyOutcome(ret, status);
    if (outcome == 2) abortApp("%s", errText(7));
    if (outcome == 1) {
        writeLog(gLogFp, "%s", errText(7));
    } else {
        ret = callSystem(&status, "sed -i '/qpxserverip=/d' %s 1>/dev/null 2>&1", kServerInfBak);
        outcome = copyOutcome(ret, status);
        if (outcome == 2) abortApp("%s", errText(7));
        if (outcome == 1) writeLog(gLogFp, "%s", errText(7));
        writeLog(gLogFp, "%s", infoText(32));
    }

    std::string getinfo = std::string(gAgentDir) + "/etc/getinfo.sh";
    ret = callSystem(&status, "cp %s %s 1>/dev/null 2>&1", shellQuote(getinfo).c_str(), kGetinfoBak);
    outcome = copyOutcome(ret, status);
    if (outcome == 2) abortApp("%s", errText(7));
    writeLog(gLogFp, "%s", outcome == 0 ? infoText(33) : errText(7));
}

void removeDhcpCaches() {
    int status = 0;
    callSystem(&status, "%s", "rm -f /etc/dhcpc/*");
    if (status != 0) abortApp("%s", errText(28));
    writeLog(gLogFp, "%s", infoText(22));
}

void removeVersionScript() {
    std::string script = std::string(gbaseDir) + "/morwick/etc/getrhelver.sh";
    int status = 0;
    int ret = callSystem(&status, "rm -rf %s 1>/dev/null 2>&1", sysutil::shellQuote(script).c_str());
    if (ret != kCallOk || status != 0) abortApp("%s", "delete getrhelver.sh failed.");
    writeLog(gLogFp, "%s", "delete getrhelver.sh succeeded.");
}

void runUninstaller() {
    std::string gUninst = std::string(gBinDir) + "/vexuninst.sh";
    int status = 0;
    int ret = callSystem(&status, "%s -s", sysutil::shellQuote(gUninst).c_str());
    if (ret != kCallOk || status != 0) abortApp("%s", errText(30));
}

void removeUdevNetRules() {
    int status = 0;
    callSystem(&status, "ls %s 1>/dev/null 2>&1", kUdevNetRules);
    if (status != 0) return;
    callSystem(&status, "rm -f %s 1>/dev/null 2>&1", kUdevNetRules);
    if (status != 0) abortApp("%s", errText(47));
    writeLog(gLogFp, "%s", infoText(34));
}
