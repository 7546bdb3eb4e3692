#include "applier/applyrep.h"

#include "applier/config.h"
#include "applier/frame.h"
#include "applier/nicorder.h"
#include "applier/passwd.h"
#include "applier/repkeys.h"
#include "applier/repkinds.h"
#include "applier/repparse.h"
#include "applier/runresult.h"
#include "applier/settings.h"
#include "applier/usercmd.h"
#include "applier/writers.h"
#include "common/distprofile.h"
#include "common/ostype.h"
#include "common/writelog.h"
#include "sysutil/valuekind.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// The rep file carries the root password in a reversible encoding and stays
// in the etc folder after the run: it is made readable by root alone before
// anything is read from it.
void restrictRepFile(std::FILE* f, const std::string& path) {
    struct stat st {};
    const int fd = ::fileno(f);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;  // read errors are judged below
    if ((st.st_mode & 07777) == kRepFileMode) return;
    if (::fchmod(fd, kRepFileMode) != 0)
        writeLog(gLogFp, "Could not make %s readable by root only: %s", path.c_str(), std::strerror(errno));
}

// What Morwick does with each line while the file is read: a time zone is
// applied at once, a command goes into sysrep.sh, an over-long line is logged.
class RepApplier : public RepLineHandler {
public:
    explicit RepApplier(void (*applyZone)(const char*)) : applyZone_(applyZone) {}

    void tooLong(std::size_t lineNo, const std::string& head) override {
        // A cut line is a setting nobody wrote (a cut command runs
        // something else): none of it is applied.
        writeLog(gLogFp, "Error: rep file line %zu (key %.*s) is longer than %zu characters; it is refused.",
                 lineNo, static_cast<int>(kRepKeyLogMax), repLineKey(head).c_str(), kRepLineMax);
        gRunResult.tooLong(lineNo, repLineKey(head).substr(0, kRepKeyLogMax));
    }

    void parsed(std::size_t lineNo, const std::string&, RepLine result, const std::string& extra,
                const RepLineInfo& info) override {
        gRunResult.line(lineNo, result, info);
        if (info.skip == RepSkip::NulInCommand)
            logRefusal("cmd", static_cast<int>(info.index), 0, "a command holding a NUL byte");
        switch (result) {
        case RepLine::Timezone:
            gRunResult.setStep("time zone");
            applyZone_(extra.c_str());
            gRunResult.settleKey("timezone");
            break;
        case RepLine::Command:
            if (appendCommand(extra.c_str())) {
                gCommandFlag = 1;
            } else {
                writeLog(gLogFp, "Appending a command to %s/%s failed.", gBinDir, kUserScript);
                gRunResult.fail("cmd", static_cast<int>(info.index), "appending it to the user script");
            }
            break;
        default:
            break;
        }
    }

private:
    void (*applyZone_)(const char*);
};

// Which entries hold an IPv4 or IPv6 mode, before the NIC order moves them.
struct EntryModes {
    bool mode[kRepEntries] = {};
    char mac[kRepEntries][kMacNicSize] = {};
    char v4[kRepEntries][kBootprotoSize] = {};
    char v6[kRepEntries][kBootprotoSize] = {};
};

EntryModes entryModes() {
    EntryModes m;
    for (int i = 0; i < kRepEntries; ++i) {
        m.mode[i] = hasSettings(gIf[i]);
        std::memcpy(m.mac[i], gIf[i].macaddr_nic, kMacNicSize);
        std::memcpy(m.v4[i], gIf[i].bootproto, kBootprotoSize);
        std::memcpy(m.v6[i], gIf[i].dhcp_ipv6, kBootprotoSize);
        gIf[i].repEntry = i + 1;
    }
    return m;
}

// Every setting of an entry no writer takes; gateway[0] goes to the network
// file of Red Hat 6 all the same, hostname[0] is the host name.
void entryNotWritten(int i, const std::string& reason) {
    const std::string gateway = i == 0 ? std::string("gateway") : std::string();
    for (const char* family : kNetworkFamilies) gRunResult.notApplicable(family, i, reason, gateway);
    if (i > 0) gRunResult.notApplicable("host name", i, reason);
}

bool isOneOf(const std::string& key, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

// Fields that the entry's mode does not use: the addresses of a DHCP entry,
// the host name of an entry that is not DHCP (but hostname[0] without a
// compname, which names the machine).
void noteUnusedFields(const EntryModes& m) {
    for (const SettingResult& s : gRunResult.settings()) {
        if (s.settled || s.index < 0 || s.index >= kRepEntries || !m.mode[s.index]) continue;
        const std::string n = std::to_string(s.index);
        const char* v4 = m.v4[s.index];
        const char* v6 = m.v6[s.index];
        std::string why;
        if (isOneOf(s.key, {"ipaddr", "mask", "ipaddr_mlt", "mask_mlt"})) {
            if (!v4[0])
                why = "entry " + n + " has no dhcp[" + n + "] line";
            else if (std::strcmp(v4, "static") != 0)
                why = "entry " + n + " is DHCP: its addresses are not written";
        } else if (s.key == "gateway_ipv6") {
            if (!v6[0])
                why = "entry " + n + " has no dhcp_ipv6[" + n + "] line";
            else if (distProfile(gOsType).nmNetwork && std::strcmp(v6, "dhcp") == 0)
                why = "the NetworkManager writer does not set the IPv6 gateway of a DHCPv6 entry";
        } else if (isOneOf(s.key, {"ipaddr_ipv6", "prefix_ipv6", "ipaddr_mlt_ipv6", "prefix_mlt_ipv6"})) {
            if (!v6[0])
                why = "entry " + n + " has no dhcp_ipv6[" + n + "] line";
            else if (std::strcmp(v6, "static") != 0)
                why = "entry " + n + "'s IPv6 mode is " + v6 + ": its addresses are not written";
        } else if (s.key == "hostname" && !(s.index == 0 && !gCompname[0]) && std::strcmp(v4, "dhcp") != 0) {
            why = s.index == 0 ? "compname is the host name" : "used only as the DHCP host name of a DHCP entry";
        }
        if (!why.empty()) gRunResult.notApplicableAt(s.line, why);
    }
}

// Settings that no writer takes: those of an entry without a mode, and
// those of an entry that the NIC order dropped (its macaddr_nic matched no
// NIC). Each dropped entry is logged on a line of its own.
void noteUnwrittenEntries(const EntryModes& before) {
    for (int i = 0; i < kRepEntries; ++i) {
        const std::string n = std::to_string(i);
        if (!before.mode[i]) {
            entryNotWritten(i, "entry " + n + " has no dhcp[" + n + "] or dhcp_ipv6[" + n + "] line");
            if (i == 0 && gCompname[0]) gRunResult.notApplicable("host name", 0, "compname is the host name", "compname");
            continue;
        }
        bool placed = false;
        for (int q = 0; q < gOrderedNics && q < kIfEntries; ++q) placed = placed || gIf[q].repEntry == i + 1;
        if (placed) continue;
        writeLog(gLogFp, "Warning: rep entry %d (macaddr_nic %s) matches no NIC of this machine; its settings are dropped.",
                 i, before.mac[i][0] ? before.mac[i] : "not given");
        const std::string why = "the NIC order drops entry " + n + ": its macaddr_nic matches no NIC";
        entryNotWritten(i, why);
        gRunResult.notApplicable("DNS", i, why);
    }
}

// The network writers of SUSE and Ubuntu write no IPv6 setting: each one
// given is logged as ignored.
void noteIgnoredIpv6(const WriterSet& w) {
    if (!w.writesNoIpv6) return;
    for (const SettingResult& s : gRunResult.settings()) {
        const RepKey* k = findRepKey(s.key);
        if (s.settled || !k || std::strcmp(k->family, "IPv6") != 0) continue;
        ignoreSettingAt(s.line, s.key, s.index, "this system's network writer writes no IPv6 setting");
    }
}

// The DNS writers of SUSE 12 and Ubuntu take dotted IPv4 servers only: each
// other one is refused on a line of its own, as is an IPv6 DNS server.
void noteDnsServers(const DistProfile& dist) {
    if (!dist.dnsIpv4Only) return;
    for (const char* key : {"dns1", "dns2", "dns3"}) {
        const char* value = valueField(gIf, key, -1, 0);
        if (!value[0] || sysutil::isDottedIpv4(value)) continue;
        refuseSetting(key, -1, 0, "not a dotted IPv4 address, which this system's DNS writer needs");
    }
    for (const SettingResult& s : gRunResult.settings())
        if (!s.settled && s.key == "dns_ipv6")
            ignoreSettingAt(s.line, s.key, s.index, "this system's DNS writer writes no IPv6 server");
}

}  // namespace

void applyRep(const char* name) {
    writeLog(gLogFp, "Morwick: applyRep(): OsType = %d", gOsType);
    const WriterSet* w = writersFor(gOsType);
    if (!w) abortApp("QPX don't support this OS!!");
    auto applyZone = timezoneWriterFor(gOsType).fn;
    const KindRules rules = w->kindRules();
    gRunResult.setKindRules(rules);

    gRunResult.setRepFile(name);
    std::string path = std::string(gEtcDir) + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) abortApp("%s", errText(16));
    restrictRepFile(f, path);
    RepApplier lines(applyZone);
    parseRepStream(f, lines);
    // A rep file that opens but cannot be read (a directory, a read error)
    // is as unusable as one that cannot be opened: nothing is applied.
    const bool unreadable = std::ferror(f) != 0;
    std::fclose(f);
    if (unreadable) abortApp("%s", errText(16));

    refuseUnfitValues(rules);

    const EntryModes modes = entryModes();
    noteIgnoredIpv6(*w);
    gRunResult.setStep("default gateway");
    if (w->prepareGateway) w->prepareGateway();
    gRunResult.setStep("NIC order");
    if (w->nicOrder) w->nicOrder();
    noteUnusedFields(modes);
    noteDnsServers(distProfile(gOsType));
    noteUnwrittenEntries(modes);
    gRunResult.setStep("root password");
    chgPasswd();
    gRunResult.settleKey("rootpw");
    gRunResult.setStep("host name");
    if (w->hostname) w->hostname();
    // hostname[N], N > 0, is a DHCP host name: the network writers write it.
    gRunResult.settleKey("compname");
    gRunResult.settleFamily("host name", 0);
    gRunResult.setStep("network");
    if (w->markSlaves) w->markSlaves();
    if (w->network) w->network();
    gRunResult.setStep("bond");
    if (w->bond) w->bond();
    for (const char* family : kNetworkFamilies) gRunResult.settleFamily(family);
    gRunResult.settleFamily("host name");
    gRunResult.setStep("DNS");
    if (w->dns) w->dns();
    gRunResult.settleFamily("DNS");
    gRunResult.setStep("user commands");
    if (gCommandFlag) executeCommand();
    gRunResult.settleFamily("commands");
    gRunResult.setStep("DHCP settings");
    if (w->restoreDhcp) {
        int ret = w->restoreDhcp();
        if (ret < 0) writeLog(gLogFp, "SUSE_restoreDHCPconfig error(ErrCode=%d)", ret);
    }
    writeLog(gLogFp, "%s", infoText(13));
}
