#include "common/fileops.h"

#include "sysutil/atomicfile.h"
#include "sysutil/shquote.h"

#include <sys/stat.h>

bool backupCopy(const std::string& from, const std::string& to) {
    return sysutil::copyFile(from, to);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool pathPresent(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string shellValue(const std::string& value) {
    // "~" counts too: the shell expands it in an assignment (after the "="
    // and after a ":"), which would change the value.
    if (!sysutil::hasShellMeta(value) && value.find_first_of(" \t~") == std::string::npos)
        return value;
    return sysutil::shellQuote(value);
}

bool FileWriter::commit() {
    if (ok() && file_->write(data_) && file_->commit()) return true;
    discard();
    return false;
}
