#include "bootenv/diskprobe.h"

#include "bootenv/devicelist.h"
#include "bootenv/envvalue.h"
#include "bootenv/macaddr.h"
#include "bootenv/probefile.h"
#include "bootenv/procwatch.h"
#include "bootenv/toolrun.h"
#include "sysutil/spawn.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace bootenv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kWatchInterval{1000};

// Watches the started disk tool: once a second, ask whether a disk-tool
// process still runs; at the limit stop them all. The end of the tool we
// started is noticed at once instead of at the next full second. Once the
// listing has run in this run (so /bin/tmp.log is this run's), a tool that
// has ended is followed by the listing only when some process of ours could
// still be a disk tool: most quick disks end without starting it.
void watchTool(ToolRun& tool, const DiskProbeConfig& cfg, bool& listed) {
    const auto start = Clock::now();
    for (;;) {
        if (tool.ended())
            std::this_thread::sleep_for(kWatchInterval);  // only what it left behind runs
        else
            tool.waitEnd(kWatchInterval);
        if (listed && tool.ended() && !toolMayRun(cfg.watch)) return;
        int r = killProc(1, cfg.watch);
        listed = true;
        if (r != 2) return;  // none runs, or the listing failed
        const long elapsed = static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
        if (elapsed >= cfg.timeLimit) {
            killProc(0, cfg.watch);
            return;
        }
    }
}

int probeDisk(int n, const char* device, ProbeFile& probe, const DiskProbeConfig& cfg, bool& listed) {
    if (!probe.append("#DISK=" + std::to_string(n) + "\n") ||
        !probe.append(std::string(device) + "\n"))
        return kOutcomeFileError;
    ToolRun tool;
    std::vector<std::string> argv = {cfg.watch.toolPath, "p=backup", std::string("f=") + device,
                                     "d=check", "i=" + std::to_string(n)};
    if (!tool.start(argv, probe.fd())) return kOutcomeToolStart;
    watchTool(tool, cfg, listed);
    tool.reap();  // its exit status is not examined
    return kOutcomeOk;
}

}  // namespace

std::string probeFilePath(const std::string& dir, const std::string& macPlainText) {
    return dir + "/probe_" + macPlainText + ".log";
}

int runDiskProbe(const ProbeArgs& args, const DiskProbeConfig& cfg) {
    MacAddr mac{};
    readMac(args.nic, mac);  // an unreadable MAC leaves zeros
    ProbeFile probe;
    const std::string path = probeFilePath(cfg.probeDir, macPlain(mac));
    if (!probe.create(path, "#VERSION=6200\n#TARGET=" + macDashed(mac) + "\n")) return kOutcomeFileError;

    char device[kMaxDevicePath + 1];
    bool listed = false;  // the process listing has run in this run
    for (int n = 1;; ++n) {
        int r = ConvertDeviceName(n, device, sizeof device, cfg.listPath.c_str());
        if (r == 0) {
            int rc = probeDisk(n, device, probe, cfg, listed);
            if (rc != kOutcomeOk) return rc;
            continue;
        }
        if (r == -4) break;
        return r == -6 ? kOutcomeDeviceChanged : kOutcomeInternal;
    }

    if (!probe.append("#EOF")) return kOutcomeFileError;
    probe.close();
    if (!args.upload) return kOutcomeOk;
    std::vector<std::string> argv = {cfg.uploadTool, args.server, path, kUploadTarget, args.nic};
    if (args.hasPort) argv.push_back(std::to_string(args.port));
    sysutil::SpawnResult up = sysutil::run(argv);
    return up.ok() ? kOutcomeOk : kOutcomeUpload;
}

std::string outcomeMessage(int outcome) {
    static const char* const kContact =
        "Please contact your system administrator or technical support group.\n";
    switch (outcome) {
    case kOutcomeOk: return "";
    case kOutcomeUsage: return usageText();
    case kOutcomeFileError: return std::string("probe: ERROR: failed to open file \n") + kContact;
    case kOutcomeToolStart: return std::string("probe: ERROR: failed to execute volsnap \n") + kContact;
    case kOutcomeUpload: return "probe: ERROR: file send error! (xfercu) \n";
    case kOutcomeDeviceChanged:
        return std::string(
                   "probe: ERROR: Configuration of the device have been changed while getting the "
                   "configuration information. Please review the connection status of the device. \n") +
               kContact;
    default: return std::string("probe: ERROR: Internal Error. \n") + kContact;
    }
}

int outcomeExitStatus(int outcome) {
    if (outcome > 0 || outcome < kOutcomeInternal) outcome = kOutcomeInternal;
    return static_cast<unsigned char>(static_cast<signed char>(outcome));
}

int diskprobeMain(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    ArgsResult parsed = parseProbeArgs(args);
    if (!parsed.ok) {
        std::fputs(parsed.message.c_str(), stderr);
        return outcomeExitStatus(kOutcomeUsage);
    }
    DiskProbeConfig cfg;
    cfg.timeLimit = GetEnveromentValue(kTimeoutVariable, kNoTimeLimit, kMinTimeLimit, kNoTimeLimit);
    int outcome = runDiskProbe(parsed.args, cfg);
    std::fputs(outcomeMessage(outcome).c_str(), stderr);
    return outcomeExitStatus(outcome);
}

}  // namespace bootenv
