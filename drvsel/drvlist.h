// The driver list file: a header whose first line names the format version,
// then colon-separated data lines, one layout per version (CDrvListV1..V3).
#pragma once

#include "sysutil/linereader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace drvsel {

class CPCIDevice;
class DeviceIndex;
struct TYP_STR_USE_DRIVER;

constexpr std::size_t kDrvLineBuffer = 1024;        // a line and its newline fit in 1023 bytes
constexpr std::size_t kDrvLineReadMax = kDrvLineBuffer - 1;
constexpr std::size_t kFieldWidth = 1024;           // text fields
constexpr std::size_t kMaxDriverNames = 64;
constexpr std::size_t kDriverNameMax = 64;          // characters of one driver name
constexpr std::size_t kMaxByteChecks = 64;
constexpr std::size_t kByteCheckPieceMax = 6;       // characters of one byte check, e.g. "2c=86"
constexpr int kHeaderLines = 5;
constexpr std::size_t kMaxFieldPieces = 64;         // most pieces one split keeps (fields, names, byte checks)
constexpr std::size_t kDrvListReadBuffer = 64 * 1024;  // stream buffer of the data pass
constexpr uint32_t kAnyValue = 0xFFFFFFFFu;         // "*" in a wildcard field
constexpr uint32_t kFlagsMax = 0xF, kIdMax = 0xFFFF, kRevisionMax = 0xFF;
constexpr long long kFormatMajorMax = 65535;
constexpr long long kFormatMinorLimit = 100;

// Flag bits of a data line.
constexpr uint32_t kFlagMatchDevices = 0x1;
constexpr uint32_t kFlagBuiltInCD = 0x4;
constexpr uint32_t kFlagBuiltInPXE = 0x8;

inline constexpr const char sccByteChkOperator[] = "=!<>";
enum ByteChkOperator { BYTECHK_EQ = 0, BYTECHK_NE = 1, BYTECHK_LT = 2, BYTECHK_GT = 3 };

enum DrvLstResult {
    RET_DRVLST_OPEN = 301,
    RET_DRVLST_CLOSE = 302,
    RET_DRVLST_VERSION_RANGE = 303,
    RET_DRVLST_READ = 304,
    RET_DRVLST_OVERFLOW = 305,
    RET_DRVLST_HEADER_COUNT = 306,
    RET_DRVLST_VERSION = 307,
    RET_FLD_COUNT = 308,
    RET_FLD_OVERFLOW = 309,
    RET_FLD_HEX = 310,
    RET_FLD_NAME_OVERFLOW = 311,
    RET_FLD_BYTECHK_FORMAT = 312,
    RET_FLD_BYTECHK_OPERATOR = 313,
};

enum ReadResult { READ_OK = 0, READ_EOF = 1, READ_OVERFLOW = 2, READ_ERROR = 3 };

// The pieces of a split text, as views into it. Only the first size() slots
// are set: the others are left as they are, not cleared, as a line is split
// several times.
class FieldPieces {
public:
    std::size_t size() const { return count_; }
    std::string_view operator[](std::size_t i) const { return {at_[i].text, at_[i].size}; }
    void clear() { count_ = 0; }
    // False when full.
    bool push(std::string_view piece) {
        if (count_ >= kMaxFieldPieces) return false;
        at_[count_++] = {piece.data(), piece.size()};
        return true;
    }

private:
    struct Piece {
        const char* text;
        std::size_t size;
    };
    Piece at_[kMaxFieldPieces];
    std::size_t count_ = 0;
};
static_assert(kMaxDriverNames <= kMaxFieldPieces && kMaxByteChecks <= kMaxFieldPieces);

struct ByteCheck {
    uint8_t offset = 0;
    uint8_t value = 0;
    int op = BYTECHK_EQ;
};

class CDrvList {
public:
    CDrvList(std::string path, int bootMode);
    virtual ~CDrvList();
    CDrvList(const CDrvList&) = delete;
    CDrvList& operator=(const CDrvList&) = delete;

    // Parses the current line; 0 when it is valid. The base knows no layout.
    virtual int ParseDriverData();

    int Open();
    int Close();
    int Read();

    int GetHeaderData();
    int ParseFormatVersion();
    unsigned GetMajorVersion() const { return major_; }
    unsigned GetMinorVersion() const { return minor_; }

    int GetDriverData();
    bool IsEOF() const { return eof_; }
    bool IsOK() const { return lineValid_; }
    int GetValidCount() const { return validCount_; }
    int GetDriverCount() const { return static_cast<int>(drivers_.size()); }
    int GetLineNumber() const { return lineNumber_; }

    // Field grammars; each returns 0 or its code. A field is read as the C
    // text it stands for where a number is read from it (up to a NUL byte),
    // and whole where it is kept as text.
    int ParseFldHex(std::string_view field, uint32_t max, uint32_t& value);
    int ParseFldHexWithWC(std::string_view field, uint32_t max, uint32_t& value);
    int ParseFldChar(std::string_view field, std::string& value);
    // Splits `text` at each `separator` into at most maxCount pieces (no more
    // than kMaxFieldPieces); an empty rest after a final separator is no
    // piece. A piece longer than `width` is refused: no pieces, RET_FLD_NAME_OVERFLOW.
    int ParseFldCharArray(std::string_view text, char separator, std::size_t width, std::size_t maxCount,
                          std::vector<std::string>& pieces);
    int ParseFldCharArray(std::string_view text, char separator, std::size_t width, std::size_t maxCount,
                          FieldPieces& pieces);
    int ParseFldByteChk(std::string_view field);

    void ShowSetting() const;
    // Walks every device of the inventory.
    bool IsMatch(const CPCIDevice& devices) const;
    // The same answer, looking only at the devices the index gives for the
    // line's vendor and device ID.
    bool IsMatch(const CPCIDevice& devices, const DeviceIndex& index) const;
    bool IsMatchByte(const CPCIDevice& devices, int i) const;
    // The record for driver name i of the current line; null when out of memory.
    std::unique_ptr<TYP_STR_USE_DRIVER> GetUseDriver(int i) const;

    // Parsed fields of the current line.
    uint32_t Flags() const { return flags_; }
    uint32_t VendorID() const { return vendor_; }
    uint32_t DeviceID() const { return device_; }
    uint32_t SubVendorID() const { return subVendor_; }
    uint32_t SubDeviceID() const { return subDevice_; }
    uint32_t ClassID() const { return class_; }
    uint32_t Revision() const { return revision_; }
    const std::vector<ByteCheck>& ByteChecks() const { return byteChecks_; }
    const std::string& InsmodOption() const { return insmodOption_; }
    const std::string& DownloadPath() const { return downloadPath_; }
    const std::vector<std::string>& DriverNames() const { return drivers_; }
    const std::string& DriverOption() const { return driverOption_; }
    const std::string& Path() const { return path_; }
    unsigned BootModeMask() const { return bootMask_; }

protected:
    // Sub-IDs, class, revision and byte checks of device i (IDs already equal).
    bool FitsDevice(const CPCIDevice& devices, int i) const;
    // The line after cutting at the first CR/LF and the first "#".
    const std::string& Line() const { return data_; }
    // Versions 2.0 and 3.0: fields 2 to 12 (and 13).
    int ParseExtendedFields(const FieldPieces& fields, bool withDriverOption);

    uint32_t flags_ = 0;
    uint32_t vendor_ = 0;
    uint32_t device_ = 0;
    uint32_t subVendor_ = kAnyValue;
    uint32_t subDevice_ = kAnyValue;
    uint32_t class_ = kAnyValue;
    uint32_t revision_ = kAnyValue;
    std::vector<ByteCheck> byteChecks_;
    std::string insmodOption_;
    std::string downloadPath_;
    std::vector<std::string> drivers_;
    std::string driverOption_;

private:
    // Open with a large stream buffer (`bulk`, the data pass) or the default one.
    int OpenStream(bool bulk);

    std::string line_;   // as read
    std::string data_;   // cut for parsing
    int lineNumber_ = 0;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> readBuffer_;  // the stream's buffer in the data pass; outlives the stream
    std::unique_ptr<sysutil::LineReader> reader_;
    bool eof_ = false;
    bool lineValid_ = false;
    int validCount_ = 0;
    unsigned major_ = 0, minor_ = 0;
    unsigned bootMask_ = 0;
};

class CDrvListV1 : public CDrvList {
public:
    using CDrvList::CDrvList;
    int ParseDriverData() override;
};

class CDrvListV2 : public CDrvList {
public:
    using CDrvList::CDrvList;
    int ParseDriverData() override;
};

class CDrvListV3 : public CDrvList {
public:
    using CDrvList::CDrvList;
    int ParseDriverData() override;
};

// The accepted format versions and the class that reads each.
struct FormatVersion {
    unsigned major;
    unsigned minor;
    std::unique_ptr<CDrvList> (*create)(const std::string& path, int bootMode);
};
extern const FormatVersion strVer[3];

}  // namespace drvsel
