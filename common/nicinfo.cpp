#include "common/nicinfo.h"

#include "common/basedir.h"
#include "common/distprofile.h"
#include "common/kvreader.h"
#include "common/ostype.h"
#include "common/textutil.h"
#include "sysutil/atomicfile.h"
#include "sysutil/linereader.h"
#include "sysutil/notice.h"
#include "sysutil/spawn.h"
#include "sysutil/tempfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char* gProcBondingDir = "/proc/net/bonding";
const char* gIfcfgDir = "/etc/sysconfig/network-scripts";
const char* gSuseIfcfgDir = "/etc/sysconfig/network";
const char* gNMConnectionDir = "/etc/NetworkManager/system-connections";

namespace {

bool pathExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Cuts the source to size - 1 characters and always terminates it, so a 20-character name keeps 15
// in a name field.
void copyName(char* dst, std::size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src);
}

// Output of "ip addr show", or false when it cannot be run.
bool runIpAddrShow(std::string& out, int& err) {
    sysutil::SpawnOptions o;
    o.captureStdout = true;
    o.discardStderr = true;
    std::fflush(nullptr);
    sysutil::SpawnResult r = sysutil::run({"ip", "addr", "show"}, o);
    // Only a failure to start is an error here; a non-zero exit still hands back whatever was
    // printed.
    if (!r.started) {
        err = r.errorNo ? r.errorNo : ENOENT;
        return false;
    }
    out = std::move(r.out);
    return true;
}

// Splits text into lines of at most `limit` characters, as fgets would hand
// them over (a longer line comes in pieces).
std::vector<std::string> pieces(const std::string& text, std::size_t limit) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        std::size_t len = end - pos;
        // With a limit of 255, a line of 300 characters including its newline gives pieces of 255
        // and 45, and the newline stays on the second.
        if (len > limit) len = limit;
        out.push_back(text.substr(pos, len));
        pos += len;
    }
    return out;
}

// Profiles and ifcfg files are matched by their lines' keys and values,
// both trimmed of blanks; an empty value is a value too.
constexpr KeyValueRules kProfileRules {true, false, false};

using Matcher = bool (*)(const std::string& key, const std::string& value, const DevEntry& dev);

bool nmMatch(const std::string& key, const std::string& value, const DevEntry& dev) {
    if (strcasecmp(key.c_str(), "interface-name") == 0 && strcasecmp(value.c_str(), dev.name) == 0)
        return true;
    // Without the check on dev.mac, a device with no known address would match a line whose
    // "mac-address" value is empty.
    return dev.mac[0] && strcasecmp(key.c_str(), "mac-address") == 0 &&
           strcasecmp(value.c_str(), dev.mac) == 0;
}

bool ifcfgMatch(const std::string& key, const std::string& value, const DevEntry& dev) {
    return strcasecmp(key.c_str(), "DEVICE") == 0 && strcasecmp(value.c_str(), dev.name) == 0;
}

// Goes through the listed paths; the first file with a matching line wins.
int findInListing(std::FILE* listing, const DevEntry& dev, char* path, std::size_t size,
                  Matcher match) {
    if (!listing) return 0;
    std::rewind(listing);
    sysutil::LineReader rd(listing, kListingLineMax);
    std::string entry;
    while (rd.next(entry)) {
        if (!entry.empty()) entry.pop_back();  // its newline
        std::FILE* f = std::fopen(entry.c_str(), "re");
        if (!f) continue;
        bool found = false;
        readKeyValues(f, kProfileLineMax, kProfileRules, [&](const KeyValueEntry& e) {
            found = match(e.key, e.value, dev);
            return !found;
        });
        std::fclose(f);
        if (found) {
            std::snprintf(path, size, "%s", entry.c_str());
            return 1;
        }
    }
    return 0;
}

// Lists the entries of `dir` named by `pattern` (find -maxdepth 1 -name)
// into a temporary file created exclusively; nullptr when it cannot be made.
std::FILE* listDirectory(sysutil::TempFile& tmp, const char* prefix, const std::string& dir,
                         const char* pattern) {
    // The NICs are classified without this folder when it cannot be listed;
    // the program's log says so.
    auto unlisted = [&](const char* step, int err) {
        sysutil::notice(dir + " cannot be listed (" + step + ": " + std::strerror(err) +
                        "); its files are not looked at.");
        return nullptr;
    };
    tmp = sysutil::TempFile::create(prefix);
    if (!tmp.ok()) return unlisted("temporary file", tmp.error());
    sysutil::SpawnOptions o;
    o.stdoutFd = tmp.fd();
    o.discardStderr = true;
    std::fflush(nullptr);
    sysutil::run({"find", dir + "/", "-maxdepth", "1", "-name", pattern}, o);
    // The stream takes over the descriptor it is given. A duplicate lets the caller fclose the
    // stream without closing the descriptor that tmp holds.
    int fd = ::dup(tmp.fd());
    if (fd < 0) return unlisted("dup", errno);
    std::FILE* f = ::fdopen(fd, "r");
    if (!f) {
        // Saved first because close may change errno.
        const int err = errno;
        ::close(fd);
        return unlisted("fdopen", err);
    }
    return f;
}

// The type alone is not enough: GetDevSlave can reset a bond to type 0, and bondSeen still keeps
// such an entry out of the configuration file passes.
bool isPlain(const DevEntry& e) {
    return !e.bondSeen && e.type != NIC_BOND && e.type != NIC_SLAVE;
}

}  // namespace

// Needs determineFilepath to have run; with gbaseDir still empty the path would start at the root
// directory.
void deviceListPath(char* out, std::size_t size) {
    std::snprintf(out, size, "%s/morwick/log/networkdevice.lst", gbaseDir);
}

// Takes the first free entry, which keeps the table packed. A repeated name changes nothing, so
// the first address stored for it stays, and a name that finds the table full is dropped.
void DevInsert(DevEntry* table, int count, const char* name, const char* mac) {
    if (!name || !name[0] || std::strcmp(name, "lo") == 0) return;
    for (int i = 0; i < count; ++i) {
        if (!table[i].name[0]) {
            copyName(table[i].name, sizeof table[i].name, name);
            if (mac && mac[0]) copyName(table[i].mac, sizeof table[i].mac, mac);
            return;
        }
        // Stored names are cut to 15 characters, so comparing that many lets a longer name match
        // its own stored form.
        if (std::strncmp(table[i].name, name, kNicNameMax) == 0) return;
    }
}

// Gives the table size. Each name parseIpAddrShow inserts comes from a line counted here, split at
// the same limit, so the table cannot run out of entries; other lines holding ": " merely leave
// spare ones.
int countDevLines(const char* output) {
    int n = 0;
    for (const std::string& line : pieces(output, kIpLineMax))
        if (line.find(": ") != std::string::npos) ++n;
    return n;
}

void parseIpAddrShow(DevEntry* table, int count, const char* output, bool withMac) {
    std::vector<std::string> lines = pieces(output, kIpLineMax);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        auto first = line.find(": ");
        if (first == std::string::npos) continue;
        auto second = line.find(": <", first + 2);
        if (second == std::string::npos) continue;
        // In "2: eth0: <UP>" the first mark is at 1 and the second at 7, so 4 characters are taken
        // from position 3: "eth0".
        std::string name = line.substr(first + 2, second - first - 2);
        std::string mac;
        if (withMac && i + 1 < lines.size()) {
            // The address is expected on the line after the device line. That line is consumed
            // here and not examined as a device line itself.
            const std::string& next = lines[++i];
            auto at = next.find("link/ether ");
            // "link/ether " is 11 characters long; the 17 after it are the address.
            if (at != std::string::npos) mac = next.substr(at + 11, kHwAddrTextLen);
        }
        DevInsert(table, count, name.c_str(), mac.c_str());
    }
}

void GetDevBond(DevEntry* table, int count) {
    for (int i = 0; i < count && table[i].name[0]; ++i) {
        if (pathExists(std::string(gProcBondingDir) + "/" + table[i].name)) {
            table[i].type = NIC_BOND;
            table[i].bondSeen = 1;
        }
    }
}

void GetDevSlave(DevEntry* table, int count) {
    for (int b = 0; b < count && table[b].name[0]; ++b) {
        if (table[b].type != NIC_BOND) continue;
        std::string path = std::string(gProcBondingDir) + "/" + table[b].name;
        std::FILE* f = std::fopen(path.c_str(), "re");
        if (!f) {
            // The slaves of this bond cannot be read, so it loses its class. Type 0 matches no
            // filter, which leaves the entry out of every result.
            table[b].type = 0;
            continue;
        }
        sysutil::LineReader rd(f, kBondLineMax);
        std::string line;
        int found = 0;
        while (rd.next(line)) {
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            if (strcasecmp(line.substr(0, colon).c_str(), "Slave Interface") != 0) continue;
            std::string rest = line.substr(colon + 1);
            auto nl = rest.find('\n');
            if (nl != std::string::npos) rest.resize(nl);
            // "Slave Interface: eth1" leaves " eth1" after the colon; the one blank must go before
            // the exact comparison with the table.
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            for (int s = 0; s < count && table[s].name[0]; ++s) {
                if (rest == table[s].name) {
                    table[s].type = NIC_SLAVE;
                    copyName(table[s].master, sizeof table[s].master, table[b].name);
                    // Counts only slaves present in the table, from 0 for each bond. If a status
                    // file names eth5, which is not in the table, and then eth1, eth1 gets index
                    // 0.
                    table[s].slaveIndex = found++;
                    break;
                }
            }
        }
        std::fclose(f);
    }
}

void GetDevType(DevEntry* table, int count) {
    for (int i = 0; i < count && table[i].name[0]; ++i) {
        if (!isPlain(table[i])) continue;
        std::string n = table[i].name;
        // The existence of the file decides, in either directory; its content is not read.
        if (pathExists(std::string(gIfcfgDir) + "/ifcfg-" + n) ||
            pathExists(std::string(gSuseIfcfgDir) + "/ifcfg-" + n))
            table[i].type = NIC_CONFIGURED;
        else
            table[i].type = NIC_UNCONFIGURED;
    }
}

int GetNMConnectionFileName(std::FILE* listing, const DevEntry& dev, char* path, std::size_t size) {
    return findInListing(listing, dev, path, size, nmMatch);
}

int GetIfcfgFileName(std::FILE* listing, const DevEntry& dev, char* path, std::size_t size) {
    return findInListing(listing, dev, path, size, ifcfgMatch);
}

void GetDevType_RHEL9(DevEntry* table, int count) {
    sysutil::TempFile nmTmp, ifTmp;
    std::FILE* nm = listDirectory(nmTmp, "/tmp/tmpQpxNMConnectionName", gNMConnectionDir,
                                  "*.nmconnection");
    std::FILE* ifc = listDirectory(ifTmp, "/tmp/tmpQpxIfcfgName", gIfcfgDir, "ifcfg-*");
    // With neither listing available the plain entries keep type 0 and the list file is not
    // written.
    if (!nm && !ifc) return;

    std::string list;
    for (int i = 0; i < count && table[i].name[0]; ++i) {
        if (!isPlain(table[i])) continue;
        // Starts as unconfigured, and a match in either listing raises it. Both are searched even
        // after a hit, so the list can show a profile and an ifcfg file for the same device.
        table[i].type = NIC_UNCONFIGURED;
        list += "[" + std::string(table[i].name) + "]\n";
        char path[kListingLineMax + 1];
        if (nm) {
            list += "#nmconnection\n";
            if (GetNMConnectionFileName(nm, table[i], path, sizeof path)) {
                table[i].type = NIC_CONFIGURED;
                list += std::string(path) + "\n";
            }
        }
        if (ifc) {
            list += "#ifcfg\n";
            if (GetIfcfgFileName(ifc, table[i], path, sizeof path)) {
                table[i].type = NIC_CONFIGURED;
                list += std::string(path) + "\n";
            }
        }
    }
    if (nm) std::fclose(nm);
    if (ifc) std::fclose(ifc);
    // The base directory has at most 63 characters and the fixed tail 30, so the path fits with
    // its NUL.
    char lst[kBaseDirSize + 64];
    deviceListPath(lst, sizeof lst);
    // Rewritten from scratch; a failure leaves the classification as it is.
    sysutil::writeFileAtomic(lst, list);
}

int IPAddrShow_GetNicInf(NicInfo* out, int capacity, int* errCode, int filter) {
    if (!errCode) return kNicInfNoErrSlot;
    if (!out) {
        *errCode = kNicInfArgError;
        return kNicInfNoOut;
    }
    if (capacity < 0) {
        *errCode = kNicInfArgError;
        return kNicInfBadCapacity;
    }
    if (capacity == 0 || filter == 0) {
        *errCode = 0;
        return 0;
    }
    if ((filter & ~NIC_FILTER_REAL) != 0 && filter != NIC_FILTER_BONDS) {
        *errCode = kNicInfArgError;
        return kNicInfBadFilter;
    }

    // One listing serves both the count and the parse: it cannot differ
    // between them, and the command runs once instead of twice.
    std::string output;
    int err = 0;
    if (!runIpAddrShow(output, err)) {
        *errCode = err;
        return kNicInfCannotRun;
    }
    int count = countDevLines(output.c_str());
    std::vector<DevEntry> table;
    try {
        table.assign(static_cast<std::size_t>(count), DevEntry{});
    } catch (const std::bad_alloc&) {
        *errCode = ENOMEM;
        return kNicInfNoMemory;
    }
    bool nmDevices = distProfile(GetOsType()).nmNetwork;
    DevEntry* t = table.data();
    parseIpAddrShow(t, count, output.c_str(), nmDevices);
    GetDevBond(t, count);
    GetDevSlave(t, count);
    if (nmDevices)
        GetDevType_RHEL9(t, count);
    else
        GetDevType(t, count);

    int written = 0;
    if (filter == NIC_FILTER_BONDS) {
        for (int b = 0; b < count && written < capacity; ++b) {
            if (table[b].type != NIC_BOND) continue;
            NicInfo& rec = out[written++];
            copyName(rec.name, sizeof rec.name, table[b].name);
            int placed = 0;
            for (int s = 0; s < count; ++s) {
                if (!table[s].name[0] || table[s].type != NIC_SLAVE) continue;
                if (std::strcmp(table[s].master, table[b].name) != 0) continue;
                if (placed >= capacity) break;
                int idx = table[s].slaveIndex;
                if (idx < 0 || idx >= kNicSlaveSlots) continue;
                copyName(rec.slaveName[idx], sizeof rec.slaveName[idx], table[s].name);
                ++placed;
            }
        }
    } else {
        for (int i = 0; i < count && written < capacity; ++i) {
            if (!table[i].name[0] || (table[i].type & filter) == 0) continue;
            NicInfo& rec = out[written++];
            copyName(rec.name, sizeof rec.name, table[i].name);
            if (nmDevices && table[i].mac[0]) copyName(rec.mac, sizeof rec.mac, table[i].mac);
        }
    }
    return 0;
}
