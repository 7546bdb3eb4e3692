#include "applier/passwd.h"

#include "common/fileops.h"
#include "applier/frame.h"
#include "applier/settings.h"
#include "common/writelog.h"
#include "sysutil/linereader.h"
#include "sysutil/spawn.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

const char MagicBox[kMagicLen + 1] = "QpXr00tW";

namespace {

// Overwrites a secret before its memory is given back.
void wipe(void* p, std::size_t n) { ::explicit_bzero(p, n); }
void wipe(std::string& s) {
    if (!s.empty()) ::explicit_bzero(s.data(), s.size());
    s.clear();
}

bool firstFieldIsRoot(const std::string& line) {
    std::size_t end = line.find_first_of(":\n");
    return line.substr(0, end) == "root";
}

// chpasswd reads "root:<password>" from a pipe: the password never lands
// in a file or on a command line.
bool runChpasswd(const char* plain) {
    std::string input = std::string("root:") + plain + "\n";
    sysutil::SpawnOptions o;
    o.stdinData = &input;
    o.discardStdout = true;
    o.discardStderr = true;
    std::fflush(nullptr);
    bool ok = sysutil::run({"chpasswd"}, o).ok();
    wipe(input);
    return ok;
}

}  // namespace

std::string encodePasswd(const std::string& plain) {
    std::string out(MagicBox, kMagicLen);
    for (unsigned char b : plain) {
        out += static_cast<char>(0x40 | (b >> 4));
        out += static_cast<char>(0x40 | (b & 0x0F));
    }
    return out;
}

int decryptPasswd(char* plain) {
    if (std::strncmp(gPasswd, MagicBox, kMagicLen) != 0) return -1;
    const char* p = gPasswd + kMagicLen;
    std::size_t n = 0;
    while (p[0] && p[1] && n < kPlainSize - 1) {
        plain[n++] = static_cast<char>(((p[0] & 0x0F) << 4) | (p[1] & 0x0F));
        p += 2;
    }
    plain[n] = '\0';
    return 0;
}

void chgPasswd() {
    if (!gPasswd[0]) {
        writeLog(gLogFp, "The password is not set up.");
        return;
    }
    std::string file;
    if (::access("/etc/shadow", R_OK) == 0)
        file = "/etc/shadow";
    else if (::access("/etc/passwd", R_OK) == 0)
        file = "/etc/passwd";
    else
        abortApp("A passwordfile does not exist.\n");

    char plain[kPlainSize] = {};
    if (decryptPasswd(plain) != 0 || std::strchr(plain, '\n')) {
        wipe(plain, sizeof plain);
        abortApp("Decryption of a password went wrong.\n");
    }
    const std::string backup = file + ".bak";
    if (!backupCopy(file, backup)) {
        wipe(plain, sizeof plain);
        abortApp("Backup of a password went wrong.\n");
    }
    std::FILE* in = std::fopen(backup.c_str(), "re");
    if (!in) {
        wipe(plain, sizeof plain);
        abortApp("Opening of a password went wrong.\n");
    }
    bool changed = false;
    sysutil::LineReader rd(in, kPasswdLineMax);
    std::string line;
    while (rd.next(line)) {
        if (!firstFieldIsRoot(line)) continue;
        changed = runChpasswd(plain);
        if (changed)
            writeLog(gLogFp, "Change root password succeed.");
        else
            writeLog(gLogFp, "Failed to change root password.\n");
        break;
    }
    wipe(plain, sizeof plain);
    std::fclose(in);
    if (changed) return;
    backupCopy(backup, file);
    abortApp("A root user does not exist in a password file.\n");
}
