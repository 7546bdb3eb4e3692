#include "cleaner/cleanframe.h"

#include "cleaner/cleancfg.h"
#include "common/writelog.h"

#include <cstdarg>
#include <cstdlib>

int gnEthX_dhcp_flg = 0;
int gnVadpt_dhcp_flg = 0;

namespace {

const char* startLine() { return "MorwickClean Start."; }

const char* endLine(int status) {
    return status == 0 ? "MorwickClean execute successfully." : "MorwickClean execute failed.";
}

void settingsFault(const char* message) { abortApp2("%s", message); }

}  // namespace

const FrameConfig kCleanFrame {
    .logName = kCleanLogName,
    .lines = {startLine, endLine},
    .settings = {kCleanCfgName, readCleanProperties, settingsFault},
};

void abortApp2(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vwriteLog(gLogFp, format, ap);
    va_end(ap);
    std::fflush(stdout);
    if (gLogFp) {
        closeLog();
        std::exit(kAbortStatus);
    }
    std::exit(kCleanExitConfig);
}
