#include "common/nicteam.h"

#include "common/distprofile.h"
#include "common/kvreader.h"
#include "common/ostype.h"
#include "sysutil/linereader.h"
#include "sysutil/shquote.h"
#include "sysutil/spawn.h"
#include "sysutil/tempfile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

NicInfo giAns_inf[kNicRecords];

void clearBondTable() {
    for (NicInfo& r : giAns_inf) {
        std::memset(&r, 0xFF, sizeof r);
        std::memset(r.name, 0, sizeof r.name);
    }
}

namespace {

bool pathExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

int checkArgs(NicInfo* out, int capacity, int* errCode) {
    if (!errCode) return -1;
    if (!out || capacity < 0) {
        *errCode = kNicInfArgError;
        return -1;
    }
    *errCode = 0;
    return capacity == 0 ? 0 : 1;
}

void prepare(NicInfo (&work)[kBondMaxNo]) {
    for (NicInfo& w : work) {
        std::memset(&w, 0xFF, sizeof w);
        std::memset(w.name, 0, sizeof w.name);
    }
}

int copyOut(const NicInfo (&work)[kBondMaxNo], NicInfo* out, int capacity) {
    int n = 0;
    for (const NicInfo& w : work) {
        if (n >= capacity) break;
        if (w.name[0] && w.slaveNo[0] != -1) out[n++] = w;
    }
    return 0;
}

// Reads a whole open descriptor from its start.
FILE* reopen(const sysutil::TempFile& tmp) {
    int fd = ::dup(tmp.fd());
    if (fd < 0) return nullptr;
    ::lseek(fd, 0, SEEK_SET);
    std::FILE* f = ::fdopen(fd, "r");
    if (!f) ::close(fd);
    return f;
}

// Runs a fixed pipeline with its standard output appended to the file.
sysutil::SpawnResult pipeInto(const std::string& cmd, int fd) {
    sysutil::SpawnOptions o;
    o.stdoutFd = fd;
    std::fflush(nullptr);
    return sysutil::runShell(cmd, o);
}

}  // namespace

int get_NicTeamInf(NicInfo* out, int capacity, int* errCode) {
    int c = checkArgs(out, capacity, errCode);
    if (c <= 0) return c;
    return distProfile(GetOsType()).suseBonding ? SUSE_get_BondingInf(out, capacity, errCode)
                                                : get_BondingInf(out, capacity, errCode);
}

int get_BondingInf(NicInfo* out, int capacity, int* errCode) {
    int c = checkArgs(out, capacity, errCode);
    if (c <= 0) return c;
    NicInfo work[kBondMaxNo];
    prepare(work);
    int bonds = 0;
    for (int n = 0; n < kBondMaxNo && bonds < capacity; ++n) {
        std::string name = "bond" + std::to_string(n);
        if (pathExists(std::string(gProcBondingDir) + "/" + name))
            std::snprintf(work[bonds++].name, kNicNameSize, "%s", name.c_str());
    }
    if (bonds == 0) return 0;

    for (int n = 0; n < kBondMaxNo; ++n) {
        std::string path = std::string(gIfcfgDir) + "/ifcfg-eth" + std::to_string(n);
        std::FILE* f = std::fopen(path.c_str(), "re");
        if (!f) continue;
        std::string slave, master;
        // Keys as they stand (and in their case), values cut to kCfgFieldMax.
        readKeyValues(f, kProfileLineMax, {}, [&](const KeyValueEntry& e) {
            const std::string value = e.value.substr(0, kCfgFieldMax);
            if (e.key == "SLAVE") slave = value;
            if (e.key == "MASTER") master = value;
            return true;
        });
        std::fclose(f);
        if (slave != "yes" || master.empty()) continue;
        for (NicInfo& w : work) {
            if (!w.name[0] || std::strncmp(w.name, master.c_str(), kNicNameSize) != 0) continue;
            for (int& slot : w.slaveNo) {
                if (slot == -1) {
                    slot = n;
                    break;
                }
            }
            break;
        }
    }
    return copyOut(work, out, capacity);
}

int SUSE_get_BondingInf(NicInfo* out, int capacity, int* errCode) {
    int c = checkArgs(out, capacity, errCode);
    if (c <= 0) return c;
    NicInfo work[kBondMaxNo];
    prepare(work);
    int bonds = 0;
    for (int n = 0; n < kBondMaxNo && bonds < capacity; ++n) {
        std::string status = std::string(gProcBondingDir) + "/bond" + std::to_string(n);
        if (!pathExists(status)) continue;
        NicInfo& w = work[bonds++];
        std::snprintf(w.name, kNicNameSize, "bond%d", n);
        sysutil::TempFile tmp = sysutil::TempFile::create("/tmp/bondslave", ".ini");
        if (!tmp.ok()) {
            *errCode = kTeamTmpUnreadable;
            return kTeamTmpUnreadable;
        }
        sysutil::SpawnResult r = pipeInto(
            "cat " + sysutil::shellQuote(status) + " | grep 'Slave Interface' |awk -Fh '{print $2}'",
            tmp.fd());
        if (!r.ok()) {
            *errCode = kTeamCmdFailed;
            return kTeamCmdFailed;
        }
        std::FILE* f = reopen(tmp);
        if (!f) {
            *errCode = kTeamTmpUnreadable;
            return kTeamTmpUnreadable;
        }
        sysutil::LineReader rd(f, kProfileLineMax);
        std::string line;
        int slot = 0;
        while (slot < capacity && slot < kNicSlaveSlots && rd.next(line)) {
            // Only eth0 to eth9 come out right: the first digit after the "h".
            w.slaveNo[slot++] = line.empty() ? -('0') : line[0] - '0';
        }
        std::fclose(f);
    }
    return copyOut(work, out, capacity);
}

int GetSUSENICFileList(char files[kBondMaxNo][kSuseFileSize]) {
    sysutil::TempFile numbers = sysutil::TempFile::create("/tmp/ifcfgtmpnumber", ".ini");
    if (!numbers.ok()) return kTeamTmpUnreadable;
    sysutil::SpawnResult r =
        pipeInto("ls /sys/class/net/ | grep eth |awk -Fh '{print $2}'", numbers.fd());
    if (!r.ok()) return kTeamCmdFailed;
    std::FILE* f = reopen(numbers);
    if (!f) return kTeamTmpUnreadable;
    std::vector<std::string> list;
    {
        sysutil::LineReader rd(f, kSuseLineMax);
        std::string line;
        while (list.size() < static_cast<std::size_t>(kBondMaxNo) && rd.next(line)) {
            if (!line.empty()) line.pop_back();
            // Only plain numbers name an interface we go on to ask about; an
            // odd name (a "veth..." say) never reaches a command line.
            if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) continue;
            // A number above 9 is skipped, however many digits it has (it
            // must never wrap round into a slot).
            std::size_t lead = line.find_first_not_of('0');
            if (lead != std::string::npos && line.size() - lead > 1) continue;
            list.push_back(line);
        }
    }
    std::fclose(f);
    numbers.remove();

    int version = GetSuSEVersion();
    if (version < 0) return kSuseNoVersion;

    sysutil::TempFile result;
    if (version <= 10) {
        result = sysutil::TempFile::create("/tmp/ifcfgtmp", ".ini");
        if (!result.ok()) return kSuseResultUnreadable;
        for (const std::string& n : list) {
            std::string cmd = "getcfg eth" + n +
                              " | grep HWD_CONFIG_0 | awk -F'\"' '{print $2}END{if(NR==0) print \"" + n +
                              "\"}' | sed /^$/d";
            if (!pipeInto(cmd, result.fd()).ok()) return kSuseHwcfgFailed;
        }
    } else {
        result = sysutil::TempFile::create("/tmp/ifconfigtmp", ".ini");
        if (!result.ok()) return kSuseResultUncreatable;
        for (const std::string& n : list) {
            sysutil::TempFile scratch = sysutil::TempFile::create("/tmp/ifconfigrunningeth");
            if (!scratch.ok()) return kSuseResultUncreatable;
            sysutil::SpawnOptions o;
            o.stdoutFd = scratch.fd();
            o.stderrFd = scratch.fd();
            std::fflush(nullptr);
            // An interface is up when its flags show RUNNING and MULTICAST:
            // "UP BROADCAST RUNNING MULTICAST" in the older ifconfig output,
            // "flags=4163<UP,BROADCAST,RUNNING,MULTICAST>" in the newer one.
            sysutil::SpawnResult s = sysutil::runShell(
                "ifconfig eth" + n + " | grep -E \"RUNNING MULTICAST|RUNNING,MULTICAST\"", o);
            if (!s.started || s.signaled()) return kSuseIfconfigSignal;
            std::string line;
            if (s.exitCode() == 0)
                line = "eth" + n + "\n";
            else if (s.exitCode() == 1)
                line = n + "\n";
            else
                return kSuseIfconfigStatus;
            if (!result.write(line)) return kSuseWriteFailed;
        }
    }
    std::FILE* rf = reopen(result);
    if (!rf) return kSuseResultUnreadable;
    sysutil::LineReader rd(rf, kSuseLineMax);
    std::string line;
    for (const std::string& n : list) {
        if (!rd.next(line)) break;
        if (line.size() > 3) {
            if (!line.empty() && line.back() == '\n') line.pop_back();
            std::snprintf(files[std::atoi(n.c_str())], kSuseFileSize, "ifcfg-%s", line.c_str());
        }
    }
    std::fclose(rf);
    return 0;
}
