// The boot hook in the rc file: the backup without any earlier hook, and the
// rc file rebuilt from that backup with the hook before its first "exit 0".
#pragma once

#include <cstddef>
#include <string>

// rc file lines are read in pieces of at most this many characters.
constexpr std::size_t kRcLineMax = 4095;
// Messages built by appendRc are cut at this length.
constexpr std::size_t kRcMessageMax = 255;

// The two hook lines, "cd <bindir>\n" and "<bindir>/<dlmod>\n".
std::string hookCd(const char* binDir);
std::string hookExe(const char* binDir, const char* exeFile);

// The rc text without the hook lines and the line break put in front of them.
std::string rcWithoutHook(const std::string& rc, const std::string& cd, const std::string& exe);
// The backup text with the hook before its first "exit 0" line, or at its end.
std::string rcWithHook(const std::string& backup, const std::string& cd, const std::string& exe);

// Writes rcBackup from rcFile without a hook; aborts with err8.
void backupRc(const char* rcFile, const char* rcBackup);
// Rebuilds rcFile from rcBackup with the hook; logs info7; aborts on failure.
void appendRc(const char* rcFile, const char* rcBackup);
