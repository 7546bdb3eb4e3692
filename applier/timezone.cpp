#include "applier/timezone.h"

#include "applier/config.h"
#include "common/fileops.h"
#include "applier/frame.h"
#include "common/distprofile.h"
#include "common/ostype.h"
#include "common/writelog.h"
#include "sysutil/atomicfile.h"
#include "sysutil/linereader.h"
#include "sysutil/spawn.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* kClock = "/etc/sysconfig/clock";
constexpr const char* kClockOrg = "/etc/sysconfig/clock.org";
constexpr const char* kLocaltime = "/etc/localtime";
}  // namespace

bool zoneNameUsable(const char* zone) {
    if (!zone || !zone[0] || zone[0] == '/') return false;
    std::string z = zone;
    if (z.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_+-.") !=
        std::string::npos)
        return false;
    std::size_t pos = 0;
    while (pos <= z.size()) {
        std::size_t slash = z.find('/', pos);
        std::string part = z.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (part == "..") return false;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return true;
}

bool zoneFileExists(const std::string& dir, const char* zone) {
    const std::string file = dir + "/" + zone;
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void applyTimezone(const char* zone) {
    // A name that names no file of the zone database (or that would put
    // shell text into the sourced clock file) fails before anything changes.
    if (!zoneNameUsable(zone)) abortApp("%s", errText(25));
    // Nor is the clock file made to name a zone that the database lacks.
    if (!zoneFileExists(kZoneInfoDir, zone)) abortApp("%s", errText(25));
    const std::string source = std::string(kZoneInfoDir) + "/" + zone;

    ::unlink(kClockOrg);
    if (!fileExists(kClock) || !backupCopy(kClock, kClockOrg)) abortApp("%s", errText(25));
    std::FILE* in = std::fopen(kClockOrg, "re");
    FileWriter out(kClock);
    if (!in || !out.ok()) {
        if (in) std::fclose(in);
        out.discard();
        abortApp("%s", errText(25));
    }
    const char* key = distProfile(GetOsType()).clockZoneKey;
    sysutil::LineReader rd(in, kClockLineMax);
    std::string piece;
    while (rd.next(piece)) {
        if (piece.compare(0, std::strlen(key), key) == 0)
            out << std::string(key) + "\"" + zone + "\"\n";
        else
            out << piece;
    }
    std::fclose(in);
    if (!out.commit()) abortApp("%s", errText(25));

    // The zone file replaces /etc/localtime in one step (no shell involved).
    // /etc/localtime is often a link into the zone database: the link itself
    // is replaced, never the zone file it names, and the new file keeps the
    // old one's SELinux context.
    std::string zoneData;
    sysutil::ReplaceOptions opts;
    opts.links = sysutil::LinkPolicy::Replace;
    if (!sysutil::readFile(source, zoneData) || !sysutil::writeFileAtomic(kLocaltime, zoneData, opts))
        abortApp("%s", errText(25));
    writeLog(gLogFp, "%s", infoText(19));
}

void applyTimezone_timedatectl(const char* zone) {
    if (!zone) abortApp("applyTimezone_timedatectl: Apply timezone failed. Timezone=NULL.");
    const char* tool = fileExists("/bin/timedatectl") ? "/bin/timedatectl" : "/usr/bin/timedatectl";
    sysutil::SpawnOptions o;
    std::fflush(nullptr);
    // A zone that begins with "-" would be read as an option: "--" ends the
    // options first, so it stays the zone (and an unknown one at that).
    std::vector<std::string> argv = {tool, "set-timezone"};
    if (zone[0] == '-') argv.push_back("--");
    argv.push_back(zone);
    sysutil::SpawnResult r = sysutil::run(argv, o);
    if (r.started && r.signaled())
        abortApp("applyTimezone_timedatectl: Apply timezone failed. WEXITSTATUS(ret)=%d", 0);
    int status = r.started ? r.exitCode() : kExecFailedStatus;
    writeLog(gLogFp, "applyTimezone_timedatectl: Apply timezone done. WEXITSTATUS(ret)=%d", status);
}
