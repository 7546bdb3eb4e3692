#include "common/frame.h"

#include "common/basedir.h"
#include "common/cfgsettings.h"
#include "common/msgtable.h"
#include "common/writelog.h"
#include "sysutil/notice.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

std::FILE* gLogFp = nullptr;

namespace {

const FrameConfig kNoFrame {};
const FrameConfig* gFrame = &kNoFrame;

void abortWith(const char* message) { abortApp("%s", message); }

}  // namespace

void useFrame(const FrameConfig& config) { gFrame = &config; }

void getProperties() {
    const FrameConfig& f = *gFrame;
    if (!f.parseSettings) return;
    readSettingsFile(gbaseDir, f.settingsName, f.parseSettings, f.settingsFault ? f.settingsFault : abortWith);
}

void openLog() {
    std::string path = std::string(gLogDir) + gFrame->logName;
    gLogFp = std::fopen(path.c_str(), "ae");
    if (!gLogFp) abortApp("%s", errText(1));
    // What the file helpers report (an attribute that could not be kept, a
    // link refused) goes to this log.
    sysutil::setNoticeSink([](const std::string& message) { writeLog(gLogFp, "%s", message.c_str()); });
    if (gFrame->startLine) writeLog(gLogFp, "%s", gFrame->startLine());
}

void closeLog() {
    if (gLogFp) {
        std::fclose(gLogFp);
        gLogFp = nullptr;
    }
}

void finalize(int status) {
    const FrameConfig& f = *gFrame;
    if (f.beforeEndLine) f.beforeEndLine(status);
    if (f.endLine) writeLog(gLogFp, "%s", f.endLine(status));
    if (f.beforeClose) f.beforeClose(status);
    closeLog();
    std::fflush(stdout);
    if (f.afterClose) f.afterClose();
    std::exit(status);
}

void abortApp(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vwriteLog(gLogFp, format, ap);
    va_end(ap);
    finalize(kAbortStatus);
}
