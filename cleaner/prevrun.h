// A master that was itself deployed still holds what Morwick's run left:
// sysrep.sh with that machine's commands, its rep files with the encoded
// root password, Morwick's log and its archives. None of it may reach an
// image, or every clone would run that machine's commands again as root.
#pragma once

#include <string>
#include <vector>

// The files and folders of an earlier run, as far as they exist: sysrep.sh in
// the bin folder, the rep files of the etc folder, morwick.log in the log
// folder, the password list, the archives under <base>/agent/log and those
// under /tmp/qpx (only when that folder is root's own).
std::vector<std::string> previousRunFiles(const std::string& baseDir, const std::string& binDir,
                                          const std::string& etcDir, const std::string& logDir);

// Removes them, one log line each; a file that cannot be removed ends the
// run (the image would carry it).
void removePreviousRun();
