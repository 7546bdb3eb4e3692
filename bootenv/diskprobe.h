// The disk probe: one disk-tool run per accessible device of the device list,
// the tool's error output collected in one probe file, uploaded at the end.
#pragma once

#include "bootenv/probeargs.h"
#include "bootenv/procwatch.h"

#include <string>

namespace bootenv {

constexpr const char* kTimeoutVariable = "DiskCheckTimeoutSec";
constexpr const char* kUploadToolPath = "/bin/xfercu";
constexpr const char* kProbeDir = "/tmp";
constexpr const char* kUploadTarget = "probe/.";

// Outcomes of a run; the exit status is the outcome as a signed 8-bit value.
enum Outcome {
    kOutcomeOk = 0,
    kOutcomeUsage = -1,
    kOutcomeFileError = -2,
    kOutcomeToolStart = -3,
    kOutcomeUpload = -4,
    kOutcomeDeviceChanged = -5,
    kOutcomeInternal = -6,
};

struct DiskProbeConfig {
    std::string listPath = "/tmp/diskdevice.lst";
    std::string probeDir = kProbeDir;
    std::string uploadTool = kUploadToolPath;
    ProcWatchConfig watch;   // toolPath there is the disk tool that gets started
    long timeLimit = 2147483647L;  // seconds per disk
};

// "/tmp/probe_5254000a0b0c.log" for the given plain MAC text.
std::string probeFilePath(const std::string& dir, const std::string& macPlainText);

// The probe run after the command line was read; returns an Outcome.
int runDiskProbe(const ProbeArgs& args, const DiskProbeConfig& cfg);

// What is written to standard error for an outcome ("" for none).
std::string outcomeMessage(int outcome);
int outcomeExitStatus(int outcome);

// The whole program: arguments, environment, run, messages; the exit status.
int diskprobeMain(int argc, char** argv);

}  // namespace bootenv
