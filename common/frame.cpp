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
    const FrameSettings& s = gFrame->settings;
    if (!s.parse) return;
    readSettingsFile(gbaseDir, s.name, s.parse, s.fault ? s.fault : abortWith);
}

void openLog() {
    std::string path = std::string(gLogDir) + gFrame->logName;
    gLogFp = std::fopen(path.c_str(), "ae");
    if (!gLogFp) abortApp("%s", errText(1));
    // What the file helpers report (an attribute that could not be kept, a
    // link refused) goes to this log.
    sysutil::setNoticeSink([](const std::string& message) { writeLog(gLogFp, "%s", message.c_str()); });
    if (gFrame->lines.start) writeLog(gLogFp, "%s", gFrame->lines.start());
}

void closeLog() {
    if (gLogFp) {
        std::fclose(gLogFp);
        gLogFp = nullptr;
    }
}

void finalize(int status) {
    const FrameEnd& e = gFrame->end;
    if (e.beforeEndLine) e.beforeEndLine(status);
    if (gFrame->lines.end) writeLog(gLogFp, "%s", gFrame->lines.end(status));
    if (e.beforeClose) e.beforeClose(status);
    closeLog();
    std::fflush(stdout);
    if (e.afterClose) e.afterClose();
    std::exit(status);
}

void abortApp(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vwriteLog(gLogFp, format, ap);
    va_end(ap);
    finalize(kAbortStatus);
}
