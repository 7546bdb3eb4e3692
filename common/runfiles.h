// Files a run of Morwick leaves behind, named once for the applier that
// writes them and the cleaner that takes them out of a master image.
#pragma once

constexpr const char* kLogFileName = "/morwick.log";        // in the log folder
constexpr const char* kArchiveRoot = "/tmp/qpx/";          // holds morwicklog_<stamp> copies of the log folder
constexpr const char* kArchivePrefix = "morwicklog_";
constexpr const char* kAgentLogArchive = "morwicklog";      // under <base>/agent/log, with its "_bak"
constexpr const char* kUserScript = "sysrep.sh";            // in the bin folder
constexpr const char* kPasswordList = "password-list.txt";  // in <base>/morwick/log (older agents)
constexpr const char* kRepSuffix = ".rep";                  // rep files in the etc folder
constexpr const char* kResultFileName = "result.json";      // in the log folder: every setting's outcome
