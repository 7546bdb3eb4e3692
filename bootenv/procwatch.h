// Watching the disk tool through the process listing.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bootenv {

constexpr const char* kDiskToolPath = "/bin/volsnap";
constexpr const char* kListingFile = "/bin/tmp.log";
constexpr const char* kListingCommand = "ps axo pid,command | grep volsnap > /bin/tmp.log";
// Longest listing line looked at; the rest of a longer line is passed over.
constexpr std::size_t kMaxListingLine = 4096;

constexpr const char* kProcDir = "/proc";

struct ProcWatchConfig {
    std::string listingCommand = kListingCommand;  // fixed text, run through the shell
    std::string listingFile = kListingFile;
    std::string toolPath = kDiskToolPath;
    std::string procDir = kProcDir;                // where /proc/<pid>/status is read
};

// The process ids of the listing (lines "PID COMMAND") whose program (the
// first word of the command) is exactly `toolPath`: "/bin/volsnapd" or
// "/bin/volsnap.sh" is another program. Our own process and pids below 2 are
// never named.
std::vector<pid_t> toolPidsFromListing(std::FILE* listing, const std::string& toolPath);

// True when the process runs for `uid`: its real and its effective user id
// (the "Uid:" line of <procDir>/<pid>/status) are both `uid`. False when that
// cannot be read.
bool processOfUser(pid_t pid, uid_t uid, const std::string& procDir = kProcDir);

// Bytes at the start of a /proc/<pid>/cmdline that toolMayRun looks at
// (a listing line is looked at up to kMaxListingLine characters).
constexpr std::size_t kCmdlineProbe = kMaxListingLine;

// A quick look through <procDir> before the process listing is run: false
// only when no process of our own user other than this one carries
// `toolPath` anywhere in the first kCmdlineProbe bytes of its command line,
// so the listing could not name a disk-tool process either. Anywhere, not
// only as the program: a shell that runs a tool script, or a child of it
// that is about to take the tool's name, carries the path as an argument.
// True when that cannot be told (the directory or a command line cannot be
// read, or the tool path holds characters the listing shows differently).
bool toolMayRun(const ProcWatchConfig& cfg = {});

// The disk-tool processes are those of the listing that run for our own user;
// a process of another user is never counted nor signalled.
// mode 1: 2 while a disk-tool process runs, else 0.
// mode 0: SIGTERM to every running disk-tool process, then 0.
// -2 the listing command cannot be run, -3 its output cannot be opened.
int killProc(int mode, const ProcWatchConfig& cfg = {});

}  // namespace bootenv
