// Text of /bin/AddDrv.sh: the header with its two shell functions, one block
// per driver, and the trailer.
#pragma once

#include "drivertable.h"

#include <string>

namespace drvsel {

inline constexpr const char* kScriptPath = "/bin/AddDrv.sh";
inline constexpr const char* kDownloadDir = "/tmp/drivers";
inline constexpr const char* kIscsiDriverName = "call_iscsistart";
constexpr int kInsmodNameColumns = 42;

// Appends the header; network mode adds the server variables and the
// download client call of the error path.
void PrintShellHeader(std::string& out);
// Appends the block that fetches (or copies), makes executable and loads the driver.
void PrintShellDriver(std::string& out, const TYP_STR_USE_DRIVER& record);
// Appends "\n" and "exit 0;\n".
void PrintShellTrailer(std::string& out);

// Whether the record may be written to the script: every value it puts into
// a command must be a plain shell word (or words, for the options), and the
// driver name a plain file name (no "/", not "." or ".."). On refusal `why`
// tells which value.
bool IsSafeRecord(const TYP_STR_USE_DRIVER& record, std::string& why);

// The directory part of a path, up to and including its last "/" ("" without one).
std::string DirectoryPart(const std::string& path);
// The part of a path after its last "/" (all of it without one).
std::string LastComponent(const std::string& path);

}  // namespace drvsel
