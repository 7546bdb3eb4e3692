#include "checker/plan.h"

#include "applier/bond.h"
#include "applier/dns.h"
#include "applier/dnsubuntu.h"
#include "applier/hostname.h"
#include "applier/ifcfg.h"
#include "applier/nicorder.h"
#include "applier/nmconnection.h"
#include "applier/passwd.h"
#include "applier/repkeys.h"
#include "applier/repkinds.h"
#include "applier/settings.h"
#include "applier/suse.h"
#include "applier/susedns.h"
#include "applier/timezone.h"
#include "applier/ubuntunet.h"
#include "applier/writers.h"
#include "common/distprofile.h"
#include "common/ostype.h"
#include "common/textutil.h"
#include "sysutil/valuekind.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The name of a writer slot, for the report.
std::string nameOf(const NamedWriter& w) { return w ? w.name : "?"; }

bool inFamily(const std::string& k, const char* family) {
    const RepKey* key = findRepKey(k);
    return key && std::strcmp(key->family, family) == 0;
}
bool isIpv6Key(const std::string& k) { return inFamily(k, "IPv6"); }
// The IPv4 values of an entry (its mode line aside).
bool isIpv4Key(const std::string& k) { return inFamily(k, "IPv4") && k != "dhcp"; }


class Planner {
public:
    Planner(const CheckOptions& o, LineChecker& c) : o_(o), c_(c) { plan_.osType = o.osType; }

    CheckPlan run() {
        password();
        std::memcpy(rep_, gIf, sizeof rep_);
        modes();
        if (o_.osType != kNoOs) {
            writers();
            timezone();
            dns();
            if (!o_.nics.empty()) placeEntries();
            else unplacedEntries();
            entriesWithoutMode();
            hostname();
            gateways();
            values();
            kinds();
            if (plan_.nicsKnown) entryLines();
        }
        stops();
        return plan_;
    }

private:
    // Every stored line of an entry, field by field.
    template <typename F>
    void forEntryLines(F f) {
        for (LineVerdict& v : c_.lines())
            if (v.kind == RepLine::Stored && v.entry >= 0 && v.entry < kRepEntries) f(v, rep_[v.entry]);
    }

    void password() {
        LineVerdict* v = c_.lastOf("rootpw", -1);
        if (!v || !gPasswd[0]) return;
        char plain[kPlainSize] = {};
        const bool marker = decryptPasswd(plain) == 0;
        const bool newline = std::strchr(plain, '\n') != nullptr;
        ::explicit_bzero(plain, sizeof plain);
        if (!marker) {
            v->set(Verdict::Refused, "the marker is wrong: the run stops at the root password");
            v->stopsRun = true;
            plan_.stop = "the root password's marker is wrong (line " + std::to_string(v->lineNo) + ")";
        } else if (newline) {
            v->set(Verdict::Refused, "the marker is right, but the password decodes to a line break: the run "
                                     "stops at the root password");
            v->stopsRun = true;
            plan_.stop = "the root password decodes to a line break (line " + std::to_string(v->lineNo) + ")";
        } else {
            v->notes.push_back("the marker is right");
        }
    }

    // Fields that the entry's IPv4 or IPv6 mode does not use.
    void modes() {
        forEntryLines([](LineVerdict& v, const InterfaceSettings& e) {
            const std::string n = std::to_string(v.entry);
            if (!hasSettings(e)) {
                if (v.key == "hostname" && v.entry == 0) {
                    if (gCompname[0]) v.set(Verdict::Ignored, "compname is the host name, and entry 0 is not DHCP");
                    return;
                }
                if (v.key == "dns_ipv6" || (v.key == "gateway" && v.entry == 0)) return;
                v.set(Verdict::Ignored, "entry " + n + " has no dhcp[" + n + "] or dhcp_ipv6[" + n +
                                            "] line: no writer takes it");
                return;
            }
            const bool v4static = std::strcmp(e.bootproto, "static") == 0;
            if (isIpv4Key(v.key)) {
                // An extra address's mask or gateway without the address.
                if (v.key == "mask_mlt" || v.key == "gateway_mlt")
                    for (int s : v.slots)
                        if (!e.ipaddr_mlt[s][0])
                            v.set(Verdict::Ignored, "there is no extra address " + std::to_string(s + 1) + " for it");
                if (v.key == "gateway" || v.key == "gateway_mlt") return;   // by distribution, below
                if (!e.bootproto[0])
                    v.set(Verdict::Ignored, "entry " + n + " has no dhcp[" + n + "] line: no IPv4 setting is written");
                else if (!v4static)
                    v.set(Verdict::Ignored, "entry " + n + " is DHCP (dhcp[" + n + "] is not 1): addresses are not written");
                return;
            }
            if (v.key == "hostname" && !(v.entry == 0 && !gCompname[0]) && std::strcmp(e.bootproto, "dhcp") != 0)
                v.set(Verdict::Ignored, v.entry == 0 ? "compname is the host name, and entry 0 is not DHCP"
                                                     : "used only as the DHCP host name of a DHCP entry");
            if (isIpv6Key(v.key) && v.key != "dhcp_ipv6") {
                if (!e.dhcp_ipv6[0])
                    v.set(Verdict::Ignored, "entry " + n + " has no dhcp_ipv6[" + n + "] line: no IPv6 setting is written");
                else if (std::strcmp(e.dhcp_ipv6, "static") != 0 && v.key != "gateway_ipv6")
                    v.set(Verdict::Ignored, "entry " + n + "'s IPv6 mode is " + e.dhcp_ipv6 + ": addresses are not written");
                else if (std::strcmp(e.dhcp_ipv6, "radvd") == 0)
                    v.set(Verdict::Ignored, "entry " + n + "'s IPv6 mode is radvd: no gateway is written");
                else if (v.key == "prefix_mlt_ipv6")
                    for (int s : v.slots)
                        if (!e.ipaddr_mlt_ipv6[s][0]) v.set(Verdict::Ignored, "no extra IPv6 address " + std::to_string(s + 1) + " for it");
            }
        });
    }

    // The field a line stored into (slot of a list), as the writers get it.
    const char* fieldOf(const std::string& key, int entry, int slot) {
        const char* f = valueField(rep_, key, entry, slot);
        return f ? f : "";
    }

    // Values Morwick checks by kind before its writers: one not of its kind
    // is refused (logged); a mask a writer takes as it is gets a warning.
    void kinds() {
        const WriterSet* w = writersFor(o_.osType);
        const KindRules rules = w->kindRules();
        for (LineVerdict& v : c_.lines()) {
            if (v.kind != RepLine::Stored) continue;
            const RepKey* k = findRepKey(v.key);
            if (!k || !k->checked) continue;
            std::vector<int> slots = k->list ? v.slots : std::vector<int> {0};
            for (int s : slots) {
                const char* value = fieldOf(v.key, v.entry, s);
                if (!value[0]) continue;
                const std::string item = k->list ? "item " + std::to_string(s + 1) + " " : "";
                std::string reason;
                if (!valueOfKind(value, k->valueKind, rules, reason)) {
                    v.set(Verdict::Refused, item + reason + ": refused before the writers (logged)");
                    continue;
                }
                if (k->valueKind == ValueKind::Netmask && !sysutil::isContiguousNetmask(value))
                    v.note(item + "its one bits are not contiguous: " + nameOf(w->network) +
                               " writes the mask as it is", true);
            }
        }
    }

    void writers() {
        const WriterSet* w = writersFor(o_.osType);
        auto add = [this](const char* step, const NamedWriter& fn) {
            if (fn) plan_.writers.push_back({step, fn.name});
        };
        plan_.writers.push_back({"time zone (while reading)", timezoneWriterFor(o_.osType).name});
        add("default gateway", w->prepareGateway);
        add("NIC order", w->nicOrder);
        plan_.writers.push_back({"root password", "chgPasswd"});
        add("host name", w->hostname);
        add("bond slaves", w->markSlaves);
        add("network", w->network);
        add("bonds", w->bond);
        add("DNS", w->dns);
        plan_.writers.push_back({"user commands", "executeCommand"});
        if (w->restoreDhcp) plan_.writers.push_back({"DHCP client configuration", w->restoreDhcp.name});
    }

    void timezone() {
        const bool old = dist_.zoneMethod == ZoneMethod::ClockFile;
        for (LineVerdict& v : c_.lines()) {
            if (v.kind != RepLine::Timezone) continue;
            if (zoneNameUsable(v.value.c_str())) {
                if (!zoneFileExists(o_.zoneinfo, v.value.c_str()))
                    v.note("no zone file " + v.value + " in " + o_.zoneinfo + ": " +
                               (old ? "applyTimezone stops the run on a machine without it"
                                    : "timedatectl refuses it on a machine without it (the run goes on)"),
                           true);
                else if (old)
                    v.notes.push_back("the zone must exist in the machine's zone database, else the run stops");
                continue;
            }
            if (old) {
                v.set(Verdict::Refused, "not a usable zone name: the run stops here");
                v.stopsRun = true;
                if (plan_.stop.empty() || stopLine_ == 0 || v.lineNo < stopLine_) {
                    stopLine_ = v.lineNo;
                    plan_.stop = "time zone of line " + std::to_string(v.lineNo) + " is not a usable zone name";
                }
                break;
            }
            v.set(Verdict::Refused, "not a usable zone name: timedatectl refuses it (the run goes on)");
        }
    }

    void dns() {
        const int os = o_.osType;
        for (LineVerdict& v : c_.lines()) {
            if (v.kind != RepLine::Stored) continue;
            const bool v4 = v.key == "dns1" || v.key == "dns2" || v.key == "dns3";
            if (v4 && dist_.dnsIpv4Only) {
                if (hasControlChar(v.value.c_str()) || checkAddr(v.value.c_str()) != 0)
                    v.set(Verdict::Refused, "not a dotted IPv4 address: " + nameOf(writersFor(os)->dns) +
                                                " leaves it out");
            }
            if (v.key == "dns_ipv6" && dist_.dnsIpv4Only)
                v.set(Verdict::Ignored, nameOf(writersFor(os)->dns) + " writes no IPv6 DNS server");
            if ((v4 || v.key == "dns_ipv6") && dist_.nmDns)
                v.notes.push_back("written when NetworkManager's DNS mode is default or none (mode default "
                                  "needs the folder /etc/NetworkManager/conf.d, else the run stops)");
            // NetworkManager's writer leaves the IPv6 gateway of a DHCPv6 entry alone.
            if (v.key == "gateway_ipv6" && dist_.nmNetwork && v.entry >= 0 && v.entry < kRepEntries &&
                std::strcmp(rep_[v.entry].dhcp_ipv6, "dhcp") == 0)
                v.set(Verdict::Ignored, "RHEL9_applyNetwork does not set the IPv6 gateway of a DHCPv6 entry");
        }
    }

    // The NIC ordering of the applier on the interfaces given, then which
    // writer takes each entry.
    void placeEntries() {
        plan_.nicsKnown = true;
        const int os = o_.osType;
        // Each entry carries its rep index through the ordering in
        // `teamslave`, which nothing uses before the ordering is done.
        for (int k = 0; k < kIfEntries; ++k) gIf[k].teamslave = k + 1;
        bool any;
        if (dist_.byEthNumber()) {
            RealNic eth[kEthSlots] {};
            int found = 0;
            for (const CheckNic& n : o_.nics) {
                int k = ethNumber(n.name);
                if (k < 0) continue;
                std::snprintf(eth[k].name, sizeof eth[k].name, "%s", n.name.c_str());
                std::memcpy(eth[k].mac, n.mac, sizeof eth[k].mac);
                eth[k].hasMac = true;
                ++found;
            }
            any = orderByEth(eth, found);
        } else {
            RealNic nics[kNicRecords] {};
            int count = 0;
            for (const CheckNic& n : o_.nics) {
                RealNic& r = nics[count++];
                std::snprintf(r.name, sizeof r.name, "%s", n.name.c_str());
                std::memcpy(r.mac, n.mac, sizeof r.mac);
                r.hasMac = true;
            }
            any = orderByNics(nics, count);
        }
        if (!any) {
            plan_.stop = dist_.byEthNumber() ? "no NIC named eth0 to eth9 was given: the run stops at the NIC order"
                                         : "no NIC was given";
            std::memcpy(gIf, rep_, sizeof gIf);
            plan_.nicsKnown = false;
            return;
        }
        for (int p = 0; p < kIfEntries; ++p) {
            origin_[p] = gIf[p].teamslave - 1;
            gIf[p].teamslave = 0;
        }
        for (int k = 0; k < kRepEntries; ++k) {
            if (!hasSettings(rep_[k])) continue;
            EntryPlan e;
            e.entry = k;
            e.position = placeOf(k);
            if (e.position < 0)
                e.reason = rep_[k].macaddr_nic[0] ? "its macaddr_nic names none of the NICs given (or another entry "
                                                    "took that NIC): the NIC order drops it"
                                                  : "more entries than NICs: the NIC order drops it";
            plan_.entries.push_back(e);
        }
        std::vector<NicInfo> bonds = bondList(os);
        if (dist_.byEthNumber()) placeByNumber(bonds); else placeByName(bonds);
    }

    void unplacedEntries() {
        for (int k = 0; k < kRepEntries; ++k) {
            if (!hasSettings(rep_[k])) continue;
            EntryPlan e;
            e.entry = k;
            e.reason = "goes to the NIC the NIC order gives it (name the machine's NICs with --nic NAME=MAC)";
            plan_.entries.push_back(e);
        }
        plan_.notes.push_back("no NICs given: which entry reaches which interface is not known");
    }

    // Entries that lines fill but that have no mode: every writer skips them.
    void entriesWithoutMode() {
        for (int k = 0; k < kRepEntries; ++k) {
            if (hasSettings(rep_[k])) continue;
            bool filled = false;
            for (const LineVerdict& v : c_.lines())
                if (v.kind == RepLine::Stored && v.entry == k) filled = true;
            if (!filled) continue;
            EntryPlan e;
            e.entry = k;
            e.position = plan_.nicsKnown ? placeOf(k) : -1;
            const std::string n = std::to_string(k);
            e.reason = "no settings: neither dhcp[" + n + "] nor dhcp_ipv6[" + n + "], so the network and bond writers skip it";
            auto at = plan_.entries.begin();
            while (at != plan_.entries.end() && at->entry < k) ++at;
            plan_.entries.insert(at, e);
        }
    }

    static int ethNumber(const std::string& name) {
        if (name.size() != 4 || name.compare(0, 3, "eth") != 0 || name[3] < '0' || name[3] > '9') return -1;
        return name[3] - '0';
    }

    std::vector<NicInfo> bondList(int) {
        std::vector<NicInfo> out;
        for (const CheckBond& b : o_.bonds) {
            NicInfo n;
            std::memset(&n, 0xFF, sizeof n);
            std::memset(n.name, 0, sizeof n.name);
            std::memset(n.slaveName, 0, sizeof n.slaveName);
            std::memset(n.mac, 0, sizeof n.mac);
            std::snprintf(n.name, sizeof n.name, "%s", b.name.c_str());
            int s = 0;
            for (const std::string& slave : b.slaves) {
                std::snprintf(n.slaveName[s], sizeof n.slaveName[s], "%s", slave.c_str());
                n.slaveNo[s] = ethNumber(slave);
                ++s;
            }
            out.push_back(n);
        }
        return out;
    }

    bool isSlave(const std::string& nic, std::string* bond = nullptr) const {
        for (const CheckBond& b : o_.bonds)
            for (const std::string& s : b.slaves)
                if (s == nic) {
                    if (bond) *bond = b.name;
                    return true;
                }
        return false;
    }

    EntryPlan* planAt(int position) {
        for (EntryPlan& e : plan_.entries)
            if (e.position == position) return &e;
        return nullptr;
    }

    // Red Hat before 7 and SUSE up to 11: entry N is interface ethN.
    void placeByNumber(const std::vector<NicInfo>& bonds) {
        const WriterSet* w = writersFor(o_.osType);
        for (const NicInfo& b : bonds)
            for (int n : b.slaveNo) {
                if (n < 0) break;
                if (n < kIfEntries && hasSettings(gIf[n])) gIf[n].teamslave = 1;
            }
        for (EntryPlan& e : plan_.entries) {
            if (e.position < 0) continue;
            const InterfaceSettings& s = gIf[e.position];
            const std::string eth = "eth" + std::to_string(e.position);
            if (s.teamslave == 1) continue;   // below, with the bonds
            if (w->writesNoIpv6 && !s.bootproto[0]) {
                e.reason = "no dhcp line: " + nameOf(w->network) + " writes IPv4 entries only";
                continue;
            }
            e.written = true;
            e.nic = eth;
            e.writer = nameOf(w->network);
            if (!nicGiven(eth)) plan_.notes.push_back("entry " + std::to_string(e.entry) + " is written for " + eth +
                                                      ", which is not among the NICs given");
            if (dist_.suse())
                plan_.notes.push_back(eth + " must be up (running) and have its interface file in the SUSE network "
                                      "folder, else " + nameOf(w->network) + " skips it");
        }
        for (const NicInfo& b : bonds) {
            const InterfaceSettings* chosen = settingsBySlaveNo(b, dist_.redHat(), dist_.suse());
            for (int n : b.slaveNo) {
                if (n < 0) break;
                EntryPlan* e = planAt(n);
                if (!e || gIf[n].teamslave != 1) continue;
                if (chosen == &gIf[n]) {
                    e->written = true;
                    e->nic = b.name;
                    e->writer = nameOf(w->bond);
                } else {
                    e->reason = std::string("eth") + std::to_string(n) + " is a slave of " + b.name +
                                (chosen ? ", which takes the settings of another slave" : ", and " + nameOf(w->bond) + " takes IPv4 entries only");
                }
            }
        }
    }

    bool nicGiven(const std::string& name) const {
        for (const CheckNic& n : o_.nics)
            if (n.name == name) return true;
        return false;
    }

    // The newer distributions: entries carry the interface name.
    void placeByName(const std::vector<NicInfo>& bonds) {
        const WriterSet* w = writersFor(o_.osType);
        for (EntryPlan& e : plan_.entries) {
            if (e.position < 0) continue;
            const InterfaceSettings& s = gIf[e.position];
            const std::string dev = s.devname;
            std::string bond;
            if (dev.empty()) {
                e.reason = "no NIC is left for it";
                continue;
            }
            if (isSlave(dev, &bond)) {
                const NicInfo* b = nullptr;
                for (const NicInfo& n : bonds)
                    if (bond == n.name) b = &n;
                if (!w->bond) {
                    e.reason = dev + " is a slave of " + bond + ", and this distribution has no bond writer";
                    continue;
                }
                const InterfaceSettings* chosen = settingsBySlaveName(*b);
                if (chosen != &s) {
                    e.reason = dev + " is a slave of " + bond + ", which takes the settings of another slave";
                } else if (w->writesNoIpv6 && !s.bootproto[0]) {
                    e.reason = dev + " is a slave of " + bond + ", and " + nameOf(w->bond) + " takes IPv4 entries only";
                } else {
                    e.written = true;
                    e.nic = bond;
                    e.writer = nameOf(w->bond);
                }
                continue;
            }
            if (w->writesNoIpv6 && !s.bootproto[0]) {
                e.reason = "no dhcp line: " + nameOf(w->network) + " writes IPv4 entries only";
                continue;
            }
            e.written = true;
            e.nic = dev;
            e.writer = nameOf(w->network);
            if (dist_.suse())
                plan_.notes.push_back(dev + " needs its file ifcfg-" + dev + " in the SUSE network folder, else the run stops");
        }
    }

    void hostname() {
        char host[kHostBufSize];
        chooseHostname(host);
        plan_.hostname = host;
        plan_.hostnameFrom = gCompname[0] ? "compname" : gIf[0].hostname[0] ? "hostname[0]" : "";
        if (!host[0]) plan_.notes.push_back("neither compname nor hostname[0]: " + nameOf(writersFor(o_.osType)->hostname) +
                                            " writes an empty host name");
    }

    // The place of a rep entry after the NIC ordering (-1: dropped).
    int placeOf(int entry) const {
        if (!plan_.nicsKnown) return entry;
        for (int p = 0; p < kIfEntries; ++p)
            if (origin_[p] == entry) return p;
        return -1;
    }

    // The gateway line that holds address position k of the entry at place p.
    LineVerdict* gatewayLine(int p, int k) {
        int entry = plan_.nicsKnown ? origin_[p] : p;
        for (auto it = c_.lines().rbegin(); it != c_.lines().rend(); ++it) {
            if (it->entry != entry || it->kind != RepLine::Stored) continue;
            if (k == 0 && it->key == "gateway") return &*it;
            if (k > 0 && it->key == "gateway_mlt")
                for (int s : it->slots)
                    if (s == k - 1) return &*it;
        }
        return nullptr;
    }

    // Which gateway lines a writer takes.
    void gateways() {
        const DistProfile& d = dist_;
        LineVerdict* chosen = nullptr;   // SUSE: the default route; Ubuntu: the one gateway
        int chosenPlace = -1, chosenPos = -1;
        for (int p = 0; p < kIfEntries && !chosen && (d.suse() || d.ubuntu()); ++p) {
            const InterfaceSettings& e = gIf[p];
            if (!e.bootproto[0] || (d.ubuntu() && std::strcmp(e.bootproto, "static") != 0)) continue;
            if (d.ubuntu() && plan_.nicsKnown && !(planAt(p) && planAt(p)->written)) continue;
            for (int k = 0; k < bondPositions(e) && !chosen; ++k) {
                const char* gw = ipv4Gateway(e, k);
                if (!gw[0]) continue;
                if (d.ubuntu() ? !hasControlChar(gw) : SUSE_checkDefaultRouteparam(gw) == 0) {
                    chosen = gatewayLine(p, k);
                    chosenPlace = p;
                    chosenPos = k;
                }
            }
        }
        // SUSE 11: every gateway of the line, at an address position, is the
        // default route or a route line.
        auto routesOrDefault = [&](const LineVerdict& v, int p) {
            const InterfaceSettings& e = gIf[p];
            for (int k = 0; k < bondPositions(e); ++k) {
                if (gatewayLine(p, k) != &v || !ipv4Gateway(e, k)[0]) continue;
                if (!(p == chosenPlace && k == chosenPos) && !routeLine(ipv4Gateway(e, k))) return false;
            }
            return true;
        };
        for (LineVerdict& v : c_.lines()) {
            if (v.kind != RepLine::Stored || (v.key != "gateway" && v.key != "gateway_mlt")) continue;
            if (v.verdict == Verdict::Ignored || v.verdict == Verdict::Refused) continue;
            const int p = placeOf(v.entry);
            if (p < 0) continue;   // the entry is dropped: said with the entry
            const InterfaceSettings& e = gIf[p];
            const std::string n = std::to_string(v.entry);
            const bool isStatic = std::strcmp(e.bootproto, "static") == 0;
            const std::string notStatic = e.bootproto[0] ? "entry " + n + " is DHCP: its gateway is written nowhere"
                                                         : "entry " + n + " has no dhcp[" + n + "] line: its gateway is written nowhere";
            if (d.redHat()) {
                if (v.key == "gateway" && p == 0)
                    v.notes.push_back("GATEWAY of the network file (the entry in the first place)");
                else if (!isStatic)
                    v.set(Verdict::Ignored, notStatic);
            } else if (d.suse()) {
                if (d.routesFile && !(e.bootproto[0] && routesOrDefault(v, p)))
                    v.set(Verdict::Refused, kGatewayNoRoute);
                else if (&v == chosen)
                    v.notes.push_back("the default route");
                else if (d.routesFile)
                    v.notes.push_back("a line of the routes file");
                else
                    v.set(Verdict::Ignored, kGatewayDefaultOnly);
            } else if (d.ubuntu()) {
                if (!isStatic)
                    v.set(Verdict::Ignored, notStatic);
                else if (chosen && &v != chosen)
                    v.set(Verdict::Ignored, "ifupdown gets one gateway: line " + std::to_string(chosen->lineNo) + " gives it");
            }
        }
    }

    static bool routeLine(const std::string& value) {
        char buf[kRouteLineMax + 1] = {};
        if (value.size() > kRouteLineMax) return false;
        std::memcpy(buf, value.c_str(), value.size());
        return SUSE_checkRouteparam(buf, 0, 0) == 0;
    }

    // Values that a writer of this distribution refuses.
    void values() {
        const DistProfile& d = dist_;
        const WriterSet* w = writersFor(o_.osType);
        forEntryLines([&d, w](LineVerdict& v, const InterfaceSettings&) {
            if (isIpv6Key(v.key) && w->writesNoIpv6)
                v.set(Verdict::Ignored, std::string(nameOf(w->network)) + " writes no IPv6 setting");
            const bool quotedByWriter = v.key == "hostname" || v.key == "ipaddr" || v.key == "mask" ||
                                        v.key == "ipaddr_mlt" || v.key == "mask_mlt" || v.key == "dhcp";
            if (d.suse() && quotedByWriter && !suseQuotable(v.value.c_str()))
                v.set(Verdict::Refused, "holds a single quote or a control character: the SUSE writer leaves the "
                                        "interface file as it was");
            if (d.ubuntu() && (quotedByWriter || v.key == "gateway" || v.key == "gateway_mlt") &&
                hasControlChar(v.value.c_str()))
                v.set(Verdict::Refused, "holds a control character: UBUNTU_applyNetwork does not write it");
        });
        if (d.ubuntu())
            for (LineVerdict& v : c_.lines())
                if (v.kind == RepLine::Stored && v.key == "hostname" && v.entry == 0 && hasControlChar(v.value.c_str()))
                    v.notes.push_back("the host name writer writes it as it is");
    }

    // Lines of entries that no writer takes.
    void entryLines() {
        for (const EntryPlan& e : plan_.entries) {
            if (e.written) continue;
            forEntryLines([&e](LineVerdict& v, const InterfaceSettings&) {
                if (v.entry != e.entry) return;
                if ((v.key == "hostname" || v.key == "gateway") && v.entry == 0) return;
                if (v.key == "dns_ipv6") return;
                v.set(Verdict::Ignored, "entry " + std::to_string(e.entry) + " is not written: " + e.reason);
            });
        }
        // The DNS server of an entry that the ordering dropped goes with it.
        for (LineVerdict& v : c_.lines())
            if (v.kind == RepLine::Stored && v.key == "dns_ipv6" && placeOf(v.entry) < 0)
                v.set(Verdict::Ignored, "the NIC order drops entry " + std::to_string(v.entry));
    }

    // A step that stops the run takes every later step with it.
    void stops() {
        if (plan_.stop.empty()) return;
        for (LineVerdict& v : c_.lines()) {
            if (v.stopsRun || v.verdict == Verdict::Empty || v.verdict == Verdict::Refused) continue;
            if (v.kind == RepLine::Timezone && (stopLine_ == 0 || v.lineNo < stopLine_)) continue;
            v.leftByStop = true;
            if (stopLine_ != 0 && v.lineNo > stopLine_) {
                v.set(Verdict::Ignored, "the run stops at line " + std::to_string(stopLine_) + " before this line is read");
                continue;
            }
            v.set(Verdict::Ignored, v.kind == RepLine::Command
                                        ? "the run stops before the user commands run"
                                        : "the run stops before this setting is written");
        }
    }

    const CheckOptions& o_;
    LineChecker& c_;
    const DistProfile& dist_ = distProfile(o_.osType);
    CheckPlan plan_;
    InterfaceSettings rep_[kIfEntries];
    std::size_t stopLine_ = 0;
    int origin_[kIfEntries] {};   // rep entry at each place after the ordering, -1 none
};

}  // namespace

CheckPlan planRun(const CheckOptions& options, LineChecker& checker) { return Planner(options, checker).run(); }
