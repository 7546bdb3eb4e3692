#include "cleaner/cleanframe.h"

#include "cleaner/cleancfg.h"
#include "common/writelog.h"
#include "sysutil/notice.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

std::FILE* gLogFp = nullptr;
int gnEthX_dhcp_flg = 0;
int gnVadpt_dhcp_flg = 0;
NicInfo giAns_inf[kNicRecords];

void openLog() {
    std::string path = std::string(gLogDir) + kCleanLogName;
    gLogFp = std::fopen(path.c_str(), "ae");
    if (!gLogFp) abortApp("%s", errText(1));
    sysutil::setNoticeSink([](const std::string& message) { writeLog(gLogFp, "%s", message.c_str()); });
    writeLog(gLogFp, "%s", "MorwickClean Start.");
}

void finalize(int status) {
    writeLog(gLogFp, "%s", status == 0 ? "MorwickClean execute successfully." : "MorwickClean execute failed.");
    if (gLogFp) {
        std::fclose(gLogFp);
        gLogFp = nullptr;
    }
    std::fflush(stdout);
    std::exit(status);
}

void abortApp(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vwriteLog(gLogFp, format, ap);
    va_end(ap);
    finalize(-1);
}

void abortApp2(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vwriteLog(gLogFp, format, ap);
    va_end(ap);
    std::fflush(stdout);
    if (gLogFp) {
        std::fclose(gLogFp);
        gLogFp = nullptr;
        std::exit(-1);
    }
    std::exit(kCleanExitConfig);
}
