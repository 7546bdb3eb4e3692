#include "applier/dnsubuntu.h"

#include "applier/config.h"
#include "common/fileops.h"
#include "applier/frame.h"
#include "applier/settings.h"
#include "applier/ubuntunet.h"
#include "common/callsystem.h"
#include "common/textutil.h"
#include "common/ubuntuif.h"
#include "common/writelog.h"
#include "sysutil/linereader.h"

#include <string>
#include <vector>

void insertNameservers(std::FILE* in, const std::string& serverLine, std::string& out) {
    std::vector<std::string> pieces;
    sysutil::LineReader rd(in, kDnsScanLineMax);
    std::string piece;
    while (rd.next(piece)) pieces.push_back(piece);

    // Insertion point: the number of lines that come before the new lines.
    std::size_t point = 0;
    bool leading = true, loopback = false;
    for (std::size_t i = 0; i < pieces.size() && !loopback; ++i) {
        const std::vector<std::string> w = ubuntuWords(pieces[i]);
        if (w.empty()) continue;
        if (leading && w[0][0] == '#') {
            point = i + 1;
            continue;
        }
        if (leading && w.size() >= 2 && w[0] == "auto" && w[1] == "lo") {
            point = i + 1;
            leading = false;
            continue;
        }
        leading = false;
        if (w.size() >= 4 && w[0] == "iface" && w[1] == "lo" && w[2] == "inet" && w[3] == "loopback") {
            point = i + 1;
            loopback = true;
        }
    }
    // The new lines never split a line that was read in pieces: the rest of
    // it would become a line of its own.
    while (point > 0 && point < pieces.size() && pieces[point - 1].back() != '\n') ++point;

    for (std::size_t i = 0; i <= pieces.size(); ++i) {
        if (i == point) {
            if (point > 0 && pieces[point - 1].back() != '\n') out += "\n";
            if (!loopback) out += "iface lo inet loopback\n";
            out += serverLine + "\n";
        }
        if (i < pieces.size()) out += pieces[i];
    }
}

void applyDnsUBUNTU() {
    std::string line = kDnsKeyword;
    const char* servers[] = {gDns1, gDns2, gDns3};
    for (int k = 0; k < 3; ++k) {
        if (hasControlChar(servers[k])) {
            writeLog(gLogFp, "Apply DNS On UBUNTU:dns%d holds a control character; it is not written.", k + 1);
            continue;
        }
        if (checkAddr(servers[k]) == 0) line += std::string(" ") + servers[k];
    }
    if (line == kDnsKeyword) {
        writeLog(gLogFp, "Apply DNS On UBUNTU:The contents of DNS is empty.");
        return;
    }
    const std::string net = gUbuntuNetCfg;
    if (!fileExists(net)) {
        writeLog(gLogFp, "/etc/network/interfaces does not exist.");
        return;
    }
    const std::string work = std::string(gLogDir) + "/" + kUbuntuWorkName;
    int status = 0;
    int ret = ubuntuCopy(&status, net, work);
    if (ret != kCallOk || status != 0) {
        writeLog(gLogFp, "Apply DNS On UBUNTU:Backup %s for UBUNTU failed.", net.c_str());
        return;
    }
    writeLog(gLogFp, "Apply DNS On UBUNTU:Backup %s for UBUNTU success.", net.c_str());

    std::FILE* in = std::fopen(work.c_str(), "re");
    if (!in) {
        writeLog(gLogFp, "Apply DNS On UBUNTU:Open %s failed.", work.c_str());
        return;
    }
    FileWriter out(net);
    if (!out.ok()) {
        std::fclose(in);
        out.discard();
        writeLog(gLogFp, "Apply DNS On UBUNTU:Open %s failed.", net.c_str());
        return;
    }
    std::string text;
    insertNameservers(in, line, text);
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    if (readError) {
        out.discard();
        writeLog(gLogFp, "Apply DNS On UBUNTU:Open %s failed.", work.c_str());
        return;
    }
    out << text;
    if (!out.commit()) {
        writeLog(gLogFp, "Apply DNS On UBUNTU:Open %s failed.", net.c_str());
        return;
    }

    ret = ubuntuCopy(&status, net, work);
    if (ret != kCallOk || status != 0)
        abortApp("Apply DNS On UBUNTU: backup %s failed, retType=%d, retNo=%d", net.c_str(), ret, status);
    writeLog(gLogFp, "Apply DNS On UBUNTU: backup %s success", net.c_str());
    ret = DelSpaceLine_Ubuntu(work.c_str(), net.c_str());
    if (ret < 0) abortApp("Apply DNS On UBUNTU:DelSpaceLine_Ubuntu failed(ret=%d).", ret);
}
