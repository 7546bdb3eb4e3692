// File handling shared by the writers of the applier and the cleaner: backup
// copies, files replaced through a temporary file, and values made safe for
// shell-sourced files.
#pragma once

#include "sysutil/atomicfile.h"

#include <optional>
#include <string>
#include <string_view>

// Copies `from` onto `to` (the writers' backup copies); false on failure.
bool backupCopy(const std::string& from, const std::string& to);

bool fileExists(const std::string& path);
// Whether anything stands at the path, a link that leads nowhere included.
bool pathPresent(const std::string& path);

// A value for a "KEY=value" line of a file that the init scripts source with
// the shell (ifcfg files, the network file): plain values stay as they are, a
// value holding blanks, "~" or shell characters is written single-quoted so
// that sourcing it never runs anything nor changes the value.
std::string shellValue(const std::string& value);

// Collects the new content of a file and puts it in place at commit: the
// target is never left half-written.
class FileWriter {
public:
    // Creates the temporary file beside the target (mode and owner of the
    // existing target, else 0644).
    explicit FileWriter(const std::string& target) { file_.emplace(target); }
    // false when the new file could not be created.
    bool ok() const { return file_ && file_->ok(); }
    FileWriter& operator<<(std::string_view text) {
        data_ += text;
        return *this;
    }
    // Writes and renames into place; false leaves the old file as it was and
    // removes the temporary file at once (an abort that follows never runs
    // destructors).
    bool commit();
    // Drops the new content and its temporary file.
    void discard() { file_.reset(); }

private:
    std::optional<sysutil::AtomicFile> file_;
    std::string data_;
};
