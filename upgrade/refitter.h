// Refitter, the agent upgrade launcher: detaches from its caller and runs the
// upgrade commands of <root>/tmp/setup.inf one after another, recording what
// it did in <root>/log/upgrade.log.
#pragma once

#include "sysutil/spawn.h"

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace upgrade {

// The work directory below the install root that Refitter is started from.
constexpr std::string_view kWorkDirMark = "/tmp/agentupgd";
// Longest own path taken.
constexpr std::size_t kMaxOwnPath = 1023;
// Longest setup line (without its newline); a longer one is refused.
constexpr std::size_t kMaxSetupLine = 511;
// Status of the detached process after any failure.
constexpr int kFailStatus = 255;
// File-creation mask of the detached process: what the upgrade commands
// create is never writable by group or others.
constexpr mode_t kUpgradeUmask = 022;
// The setup file names commands run as root: it and every folder above it
// must belong to this user and be writable by nobody else.
constexpr uid_t kTrustedOwner = 0;
// Mode bits that let group or others change a file or a folder's entries.
constexpr mode_t kUntrustedWriteBits = S_IWGRP | S_IWOTH;

// The install root: the own path up to, not including, the first
// "/tmp/agentupgd". A relative own path is taken relative to `cwd`.
// Nothing when the mark is missing or the path is longer than kMaxOwnPath.
std::optional<std::string> installRoot(std::string_view ownPath, std::string_view cwd);

// True for a root that names no folder of its own ("" or only slashes):
// its setup file would be /tmp/setup.inf, which anyone can plant.
bool emptyInstallRoot(std::string_view root);

std::string upgradeLogPath(const std::string& root);  // <root>/log/upgrade.log
std::string setupFilePath(const std::string& root);   // <root>/tmp/setup.inf

// The upgrade log, opened for appending; every line is skipped while it is closed.
class UpgradeLog {
public:
    explicit UpgradeLog(std::string path) : path_(std::move(path)) {}
    ~UpgradeLog() { close(); }
    UpgradeLog(const UpgradeLog&) = delete;
    UpgradeLog& operator=(const UpgradeLog&) = delete;

    bool open();
    void close();
    bool isOpen() const { return fp_log != nullptr; }
    void line(const std::string& text);  // written and flushed at once

private:
    std::string path_;
    std::FILE* fp_log = nullptr;
};

// Set by the SIGTERM handler; the command sequence stops at the next step.
extern volatile std::sig_atomic_t gTerminated;
// The SIGTERM handler: only records the request. The files it names are
// closed by the sequence itself, which then ends, so nothing uses them after.
extern "C" void terminate(int sig);
bool installTerminateHandler();

// Opens the setup file for reading only when it can be trusted: a regular
// file (a link is not followed) owned by kTrustedOwner and not writable by
// group or others, in folders that are all the same, from its own folder up
// to `trustedTop` (the whole way to "/" when run for real). A refusal is
// logged; -1 then.
int openSetupFile(const std::string& root, UpgradeLog& log, const std::string& trustedTop = "/");

// What is done with one setup line: the result of running it.
using SetupStep = sysutil::SpawnResult (*)(const std::string& line);
// The real step: makes the file the line names executable (a line with
// arguments names no file: ignored), then runs the line through the shell.
sysutil::SpawnResult runSetupLine(const std::string& line);

// Runs the setup file's lines (the detached process's work after it has its
// session and working directory); 0 when every line succeeded, else 255.
int runSetup(const std::string& root, UpgradeLog& log, const std::string& trustedTop = "/",
             SetupStep step = runSetupLine);

// The whole program; the status of the starting process.
int refitterMain(int argc, char** argv);

}  // namespace upgrade
