#include "applier/ubuntunet.h"

#include "applier/bond.h"
#include "applier/config.h"
#include "common/fileops.h"
#include "applier/frame.h"
#include "applier/netaddr.h"
#include "applier/runresult.h"
#include "common/callsystem.h"
#include "common/nicinfo.h"
#include "common/textutil.h"
#include "common/ubuntuif.h"
#include "common/writelog.h"
#include "sysutil/atomicfile.h"
#include "sysutil/shquote.h"

#include <cstring>
#include <string>

int gGatewayUbuntu = 0;

namespace {

// The value, or "" when it holds a control character (logged).
const char* accepted(const char* value, const char* what, const char* dev, int pos) {
    if (!hasControlChar(value)) return value;
    writeLog(gLogFp,
             "UBUNTU_applyNetwork: the %s of %s (address %d) holds a control character; it is not written.",
             what, dev, pos);
    return "";
}

// The rep line of the one gateway written (0: none, or not from a rep line).
std::size_t gGatewayLine = 0;

// ifupdown takes one gateway: the others are passed over, but for further
// items of the line that gave it.
void passOver(const InterfaceSettings& s, int p) {
    if (gatewayLineOf(s, p) == gGatewayLine) return;
    ignoreGateway(s, p, gGatewayLine ? "ifupdown gets one gateway: line " + std::to_string(gGatewayLine) + " gives it"
                                     : std::string("ifupdown gets one gateway: an earlier entry gives it"));
}

void staticLines(std::string& text, InterfaceSettings& s, int p, const char* addr, const char* mask,
                 const char* gateway) {
    auto opt = [&text](const char* key, const char* value) {
        if (value[0]) text += std::string(key) + " " + value + "\n";
    };
    opt("address", addr);
    opt("network", s.network[p]);
    opt("netmask", mask);
    opt("broadcast", s.broadcast[p]);
    if (gateway[0] && gGatewayUbuntu == 0) {
        opt("gateway", gateway);
        gGatewayUbuntu = 1;
        gGatewayLine = gatewayLineOf(s, p);
    } else if (gateway[0]) {
        passOver(s, p);
    }
}

// One pass input: the interfaces file copied to the work file.
void copyForPass(const std::string& net, const std::string& work, const char* pass) {
    int status = 0;
    int ret = ubuntuCopy(&status, net, work);
    if (ret != kCallOk || status != 0)
        abortApp("UBUNTU_applyNetwork: backup %s failed(for %s), retType=%d, retNo=%d", net.c_str(), pass, ret,
                 status);
    writeLog(gLogFp, "UBUNTU_applyNetwork: backup %s success(for %s)", net.c_str(), pass);
}

struct Configured {
    NicInfo nic;
    InterfaceSettings settings;
};

}  // namespace

int ubuntuCopy(int* status, const std::string& from, const std::string& to) {
    *status = backupCopy(from, to) ? 0 : 1;
    return kCallOk;
}

void UBUNTU_applyNetwork_ToFile(std::string& text, InterfaceSettings& s) {
    const char* dev = s.devname;
    const bool dhcp = std::strcmp(s.bootproto, "dhcp") == 0;
    for (int p = 0; p < kAddrSlots; ++p) {
        const char* addr = accepted(ipv4Addr(s, p), "address", dev, p);
        if (p > 0 && !addr[0]) break;
        const char* mask = accepted(ipv4Mask(s, p), "netmask", dev, p);
        const char* gateway = accepted(ipv4Gateway(s, p), "gateway", dev, p);
        fillNetwork(s, p, addr, mask);
        text += "\n";
        if (p == 0) {
            text += std::string("auto ") + dev + "\n";
            if (dhcp) {
                text += std::string("iface ") + dev + " inet dhcp\n";
                const char* host = accepted(s.hostname, "hostname", dev, p);
                if (host[0]) text += std::string("hostname ") + host + "\n";
            } else {
                text += std::string("iface ") + dev + " inet static\n";
                staticLines(text, s, p, addr, mask, gateway);
            }
        } else {
            const std::string alias = std::string(dev) + ":" + std::to_string(p - 1);
            text += "auto " + alias + "\n" + "iface " + alias + " inet static\n";
            staticLines(text, s, p, addr, mask, gateway);
        }
        text += "\n";
    }
}

void UBUNTU_applyNetwork() {
    const std::string net = gUbuntuNetCfg;
    const std::string backup = std::string(gLogDir) + "/" + kUbuntuBackupName;
    const std::string work = std::string(gLogDir) + "/" + kUbuntuWorkName;

    if (!fileExists(net)) abortApp("UBUNTU_chgdhcp: can not find network config(%s)", net.c_str());
    int status = 0;
    int ret = ubuntuCopy(&status, net, backup);
    if (ret != kCallOk || status != 0)
        abortApp("UBUNTU_applyNetwork: backup %s failed, retType=%d, retNo=%d", net.c_str(), ret, status);
    writeLog(gLogFp, "UBUNTU_applyNetwork: backup %s success", net.c_str());

    Configured configured[kNicRecords] {};
    int count = 0;
    forEachPlainNicByName(
        [](int listRet, int err) {
            abortApp("UBUNTU_applyNetwork:Acquire non-bond also non-slave NIC's information "
                     "failed.(ReturnCode=%d,ErrCode=%d)",
                     listRet, err);
        },
        [&](const NicInfo& nic, const InterfaceSettings& e) {
            configured[count].nic = nic;
            configured[count].settings = e;
            ++count;
        });

    // Every pass below replaces the interfaces file whole (temporary file and
    // rename), so a pass that stops leaves the result of the one before.
    copyForPass(net, work, "DelOtherNetwork_Ubuntu");
    ret = DelOtherNetwork_Ubuntu(work.c_str(), net.c_str());
    if (ret < 0) abortApp("UBUNTU_applyNetwork:DelOtherNetwork_Ubuntu failed(ret=%d).", ret);

    NicInfo list[kNicRecords] {};
    for (int i = 0; i < count; ++i) list[i] = configured[i].nic;

    copyForPass(net, work, "delNetwork_Ubuntu");
    ret = delNetwork_Ubuntu(work.c_str(), net.c_str(), kNicRecords, list);
    if (ret < 0) abortApp("UBUNTU_applyNetwork:delNetwork_Ubuntu failed(ret=%d).", ret);

    std::string text;
    if (!sysutil::readFile(net, text)) abortApp("UBUNTU_applyNetwork:open %s failed.", net.c_str());
    FileWriter out(net);
    if (!out.ok()) abortApp("UBUNTU_applyNetwork:open %s failed.", net.c_str());
    text += "\n";
    for (int i = 0; i < count; ++i)
        if (configured[i].settings.bootproto[0]) UBUNTU_applyNetwork_ToFile(text, configured[i].settings);
    out << text;
    if (!out.commit()) abortApp("UBUNTU_applyNetwork:open %s failed.", net.c_str());

    copyForPass(net, work, "DelSpaceLine_Ubuntu");
    ret = DelSpaceLine_Ubuntu(work.c_str(), net.c_str());
    if (ret < 0) abortApp("UBUNTU_applyNetwork: DelSpaceLine_Ubuntu failed(ret=%d).", ret);
    writeLog(gLogFp, "UBUNTU_applyNetwork:Apply network succeed.");
}
