#include "drvlist.h"

#include "deviceindex.h"
#include "drivertable.h"
#include "pcidevice.h"
#include "scan.h"
#include "settings.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace drvsel {

namespace {
// Any other boot mode gives an empty mask, so the built-in test in IsMatch then rejects no line.
unsigned maskForBootMode(int bootMode) {
    if (bootMode == BOOT_MODE_PXE) return kFlagBuiltInPXE;
    if (bootMode == BOOT_MODE_CD) return kFlagBuiltInCD;
    return 0;
}

// Gives each version class the one function signature that the strVer table stores.
template <class T>
std::unique_ptr<CDrvList> make(const std::string& path, int bootMode) {
    return std::make_unique<T>(path, bootMode);
}

// Fields up to this length are made C text on the stack.
constexpr std::size_t kShortField = 64;

// A field as the C text it was written as: up to its first NUL byte, with a
// NUL after it.
class FieldText {
public:
    explicit FieldText(std::string_view field) {
        // One byte is kept for the NUL: 63 characters still fit on the stack, 64 go to the string.
        if (field.size() < sizeof short_) {
            std::memcpy(short_, field.data(), field.size());
            short_[field.size()] = '\0';
            text_ = short_;
        } else {
            long_.assign(field);
            text_ = long_.c_str();
        }
    }
    // A copy would keep pointing at the text inside the original object.
    FieldText(const FieldText&) = delete;
    FieldText& operator=(const FieldText&) = delete;
    const char* c_str() const { return text_; }

private:
    char short_[kShortField];
    std::string long_;
    const char* text_;
};
}  // namespace

const FormatVersion strVer[3] = {
    {1, 0, &make<CDrvListV1>},
    {2, 0, &make<CDrvListV2>},
    {3, 0, &make<CDrvListV3>},
};

CDrvList::CDrvList(std::string path, int bootMode) : path_(std::move(path)), bootMask_(maskForBootMode(bootMode)) {}

// The stream is closed in the body because members are destroyed after it, and stdio may use
// readBuffer_ until fclose.
CDrvList::~CDrvList() {
    if (file_) std::fclose(file_);
}

// The nonzero result makes GetDriverData count no line as valid on a plain CDrvList, which serves
// for reading the header.
int CDrvList::ParseDriverData() { return 1; }

int CDrvList::Open() { return OpenStream(true); }

// The header pass reads five lines: the stream's own buffer will do. The
// data pass reads the whole file, in large blocks.
int CDrvList::OpenStream(bool bulk) {
    // The old stream goes first, while its buffer still exists. The state of the pass is then
    // cleared, but not the version numbers, so what the header pass found survives a later Open.
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    reader_.reset();
    readBuffer_.reset();
    lineNumber_ = 0;
    byteChecks_.clear();
    drivers_.clear();
    validCount_ = 0;
    eof_ = false;
    lineValid_ = false;
    file_ = std::fopen(path_.c_str(), "re");
    if (!file_) {
        clsMsg.Print(LOG_ERR, "Error: Cannot open driver list file. (%s)", path_.c_str());
        return RET_DRVLST_OPEN;
    }
    if (bulk) {
        // Running out of memory here is no error: the stream just keeps its default buffer.
        readBuffer_.reset(new (std::nothrow) char[kDrvListReadBuffer]);
        // setvbuf has to come before the first read from the stream.
        if (readBuffer_) std::setvbuf(file_, readBuffer_.get(), _IOFBF, kDrvListReadBuffer);
    }
    reader_ = std::make_unique<sysutil::LineReader>(file_, kDrvLineReadMax);
    return 0;
}

int CDrvList::Close() {
    reader_.reset();
    if (!file_) return 0;
    std::FILE* fp = file_;
    // Cleared before the close, so that neither the destructor nor a second Close closes the
    // stream again.
    file_ = nullptr;
    if (std::ferror(fp)) {  // a stream in error is dropped without a close check
        std::fclose(fp);
        readBuffer_.reset();
        return 0;
    }
    const int closed = std::fclose(fp);
    // The buffer may be freed only now, after fclose has let go of it.
    readBuffer_.reset();
    if (closed != 0) {
        clsMsg.Print(LOG_ERR, "Error: Failed to close driver list file. (%s)", path_.c_str());
        return RET_DRVLST_CLOSE;
    }
    return 0;
}

int CDrvList::Read() {
    line_.clear();
    if (!file_ || !reader_) return READ_ERROR;
    if (!reader_->next(line_)) {
        // The reader gives false for both a failure and the end of the file; the stream's error
        // flag tells them apart.
        if (std::ferror(file_)) return READ_ERROR;
        eof_ = true;
        return READ_EOF;
    }
    ++lineNumber_;
    clsMsg.Print(LOG_DBG, "%s", line_.c_str());
    // The newline shows that the whole line arrived. Text without one is refused, whatever the
    // reason. back() relies on a successful next() having delivered at least one character.
    if (line_.back() != '\n') {
        clsMsg.Print(LOG_ERR, "DrvLst(line %d): Error: line data is overflow.", lineNumber_);
        return READ_OVERFLOW;
    }
    return READ_OK;
}

// Works on the line last read by Read. "# Format Version : 2.0" gives 2 and 0, and anything after
// the minor number is ignored.
int CDrvList::ParseFormatVersion() {
    // "# Format Version : %d.%d%s"
    const char* p = line_.c_str();
    long long major = 0, minor = 0;
    bool found = matchLiteral(p, "# Format Version : ") && scanDecimal(p, major) && matchLiteral(p, ".") &&
                 scanDecimal(p, minor);
    if (!found) {
        clsMsg.Print(LOG_WRN, "Warning(line:%d): Cannot get format version for driver list file in file header.",
                     lineNumber_);
        // A list without a version line is taken as 1.0. Both numbers are set again because a scan
        // that failed halfway may have filled major already.
        major = 1;
        minor = 0;
    }
    clsMsg.Print(LOG_TRC, "Driver List Format Version: %lld.%02lld", major, minor);
    // Checked while still long long, before the narrowing below. The minor number has to fit the
    // two digits it is printed with: 2.99 passes, 2.100 does not.
    if (major < 1 || major > kFormatMajorMax || minor < 0 || minor >= kFormatMinorLimit) {
        clsMsg.Print(LOG_ERR, "Error: driver list format version is out of range. (%lld.%02lld)", major, minor);
        return RET_DRVLST_VERSION_RANGE;
    }
    major_ = static_cast<unsigned>(major);
    minor_ = static_cast<unsigned>(minor);
    return 0;
}

// Leaves the version in major_ and minor_ and the file closed. A file of three lines fails on the
// fourth read and reports a count of 3.
int CDrvList::GetHeaderData() {
    int ret = OpenStream(false);
    if (ret != 0) return ret;
    for (int n = 1; n <= kHeaderLines && ret == 0; ++n) {
        int r = Read();
        if (r == READ_OVERFLOW) {
            ret = RET_DRVLST_OVERFLOW;
        } else if (r == READ_ERROR) {
            ret = RET_DRVLST_READ;
        } else {
            if (n == 1) ret = ParseFormatVersion();  // an empty file reads as no version line
            if (ret == 0 && r == READ_EOF) {
                clsMsg.Print(LOG_ERR, "Error: Illegal header line count.(%d)", lineNumber_);
                ret = RET_DRVLST_HEADER_COUNT;
            }
        }
    }
    // Runs after a failure too; the earlier error wins over one from closing.
    int closeRet = Close();
    return ret != 0 ? ret : closeRet;
}

// Returns nonzero only when reading fails. The end of the file, an empty or comment line and a
// line that does not parse all give 0, so the caller has to ask IsEOF and IsOK.
int CDrvList::GetDriverData() {
    lineValid_ = false;
    int r = Read();
    if (r == READ_EOF) return 0;
    if (r == READ_OVERFLOW) return RET_DRVLST_OVERFLOW;
    if (r == READ_ERROR) return RET_DRVLST_READ;
    // Cut at the first CR, LF or "#": each looked for before the first found so far.
    std::size_t cut = line_.size();
    for (char end : {'\n', '\r', '#'}) {
        const auto* at = static_cast<const char*>(std::memchr(line_.data(), end, cut));
        // In "1:8086 # x" plus newline, the newline cuts at 10 and "#" then at 7, leaving "1:8086
        // " with its blank. No field can therefore contain a "#".
        if (at) cut = static_cast<std::size_t>(at - line_.data());
    }
    data_.assign(line_, 0, cut);
    if (data_.empty()) return 0;
    // A bad line is skipped rather than ending the pass; the parsers' codes go no further than
    // this test.
    if (ParseDriverData() == 0) {
        ++validCount_;
        lineValid_ = true;
    }
    return 0;
}

int CDrvList::ParseFldHex(std::string_view field, uint32_t max, uint32_t& value) {
    // A refused field leaves 0 behind, not the value of an earlier line.
    value = 0;
    const FieldText text(field);
    const char* p = text.c_str();
    unsigned long long v = 0;
    if (!scanHex(p, v) || !onlyBlanksLeft(p)) {
        clsMsg.Print(LOG_WRN, "DrvLst(line:%d): Illegal word for Hex data.(%s)", lineNumber_, text.c_str());
        return RET_FLD_HEX;
    }
    // Compared before the narrowing to 32 bits, so an oversized number is refused instead of being
    // cut down to a valid one.
    if (v > max) {
        clsMsg.Print(LOG_WRN, "DrvLst(line:%d): Value is overflow.(%s)", lineNumber_, text.c_str());
        return RET_FLD_OVERFLOW;
    }
    value = static_cast<uint32_t>(v);
    return 0;
}

int CDrvList::ParseFldHexWithWC(std::string_view field, uint32_t max, uint32_t& value) {
    if (field == "*") {
        // Lies above every limit used for wildcard fields (0xFFFF and 0xFF), so no number written
        // in the list can be mistaken for it.
        value = kAnyValue;
        return 0;
    }
    return ParseFldHex(field, max, value);
}

int CDrvList::ParseFldChar(std::string_view field, std::string& value) {
    // The longest text accepted is 1023 characters. On refusal `value` keeps what it held before.
    if (field.size() >= kFieldWidth) {
        clsMsg.Print(LOG_WRN, "DrvLst(line:%d): Value is overflow.(%s)", lineNumber_, FieldText(field).c_str());
        return RET_FLD_OVERFLOW;
    }
    value.assign(field);
    return 0;
}

int CDrvList::ParseFldCharArray(std::string_view text, char separator, std::size_t width, std::size_t maxCount,
                                FieldPieces& pieces) {
    pieces.clear();
    if (maxCount > kMaxFieldPieces) maxCount = kMaxFieldPieces;
    std::size_t pos = 0;
    while (pieces.size() < maxCount) {
        // Pieces are a few bytes long: a plain loop beats a library call
        // (musl's memchr costs five times glibc's on spans this short).
        std::size_t sep = pos;
        while (sep < text.size() && text[sep] != separator) ++sep;
        if (sep == text.size()) sep = std::string_view::npos;
        const std::string_view piece =
            text.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
        if (sep == std::string_view::npos && piece.empty()) break;  // nothing after a final separator
        if (piece.size() > width) {
            clsMsg.Print(LOG_WRN, "DrvLst(line:%d): Value is overflow.(%s)", lineNumber_, FieldText(piece).c_str());
            pieces.clear();
            return RET_FLD_NAME_OVERFLOW;
        }
        pieces.push(piece);
        if (sep == std::string_view::npos) break;
        pos = sep + 1;
    }
    return 0;
}

int CDrvList::ParseFldCharArray(std::string_view text, char separator, std::size_t width, std::size_t maxCount,
                                std::vector<std::string>& pieces) {
    FieldPieces found;
    const int ret = ParseFldCharArray(text, separator, width, maxCount, found);
    // Strings already in the vector are reused from line to line. After a refused split `found` is
    // empty, so the vector is emptied as well.
    pieces.resize(found.size());
    for (std::size_t k = 0; k < found.size(); ++k) pieces[k].assign(found[k]);
    return ret;
}

// "2c=86,08>01" becomes two checks: the byte at 0x2c equals 0x86, and the byte at 0x08 is above
// 0x01. An empty field gives no checks, and one bad piece drops them all.
int CDrvList::ParseFldByteChk(std::string_view field) {
    byteChecks_.clear();
    FieldPieces pieces;
    int ret = ParseFldCharArray(field, ',', kByteCheckPieceMax, kMaxByteChecks, pieces);
    if (ret != 0) return ret;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        // "%02x%c%02x": offset, operator character, value.
        const FieldText piece(pieces[k]);
        const char* p = piece.c_str();
        unsigned offset = 0, value = 0;
        char op = 0;
        // The test for the NUL keeps the operator read below from stepping past the end of the
        // text.
        bool ok = scanHexDigits(p, 2, offset) && *p != '\0';
        if (ok) {
            op = *p++;
            ok = scanHexDigits(p, 2, value);
        }
        if (!ok) {
            clsMsg.Print(LOG_WRN, "DrvLst(line:%d): Illegal format byte check field. (%s)", lineNumber_,
                         piece.c_str());
            byteChecks_.clear();
            return RET_FLD_BYTECHK_FORMAT;
        }
        int code = -1;
        // The position in the operator string is the ByteChkOperator value, so "!" gives 1,
        // BYTECHK_NE. String and enum must keep the same order.
        for (int c = 0; sccByteChkOperator[c]; ++c)
            if (sccByteChkOperator[c] == op) code = c;
        if (code < 0) {
            clsMsg.Print(LOG_WRN, "DrvLst(line:%d): Unknown byte check operator. (%c)", lineNumber_, op);
            byteChecks_.clear();
            return RET_FLD_BYTECHK_OPERATOR;
        }
        // Nothing is lost in the casts, as each number was read from at most two hex digits.
        byteChecks_.push_back({static_cast<uint8_t>(offset), static_cast<uint8_t>(value), code});
    }
    return 0;
}

// The callers have made sure that enough fields exist. f[0] is counted but not read. Parsing stops
// at the first bad field, which leaves a mix of this line's values and older ones, so the members
// count only when the result is 0.
int CDrvList::ParseExtendedFields(const FieldPieces& f, bool withDriverOption) {
    int ret;
    if ((ret = ParseFldHex(f[1], kFlagsMax, flags_)) != 0) return ret;
    if ((ret = ParseFldHex(f[2], kIdMax, vendor_)) != 0) return ret;
    if ((ret = ParseFldHex(f[3], kIdMax, device_)) != 0) return ret;
    if ((ret = ParseFldHexWithWC(f[4], kIdMax, subVendor_)) != 0) return ret;
    if ((ret = ParseFldHexWithWC(f[5], kIdMax, subDevice_)) != 0) return ret;
    if ((ret = ParseFldHexWithWC(f[6], kIdMax, class_)) != 0) return ret;
    if ((ret = ParseFldHexWithWC(f[7], kRevisionMax, revision_)) != 0) return ret;
    if ((ret = ParseFldByteChk(f[8])) != 0) return ret;
    if ((ret = ParseFldChar(f[9], insmodOption_)) != 0) return ret;
    if ((ret = ParseFldChar(f[10], downloadPath_)) != 0) return ret;
    if ((ret = ParseFldCharArray(f[11], ',', kDriverNameMax, kMaxDriverNames, drivers_)) != 0) return ret;
    if (withDriverOption && (ret = ParseFldChar(f[12], driverOption_)) != 0) return ret;
    return 0;
}

int CDrvListV1::ParseDriverData() {
    clsMsg.Print(LOG_DBG, "[V1(line:%d)]%s", GetLineNumber(), Line().c_str());
    drivers_.clear();
    driverOption_.clear();
    byteChecks_.clear();
    // This layout has no such fields. Left as wildcards, and with no byte checks, they let
    // FitsDevice accept any device whose vendor and device ID match.
    subVendor_ = subDevice_ = class_ = revision_ = kAnyValue;
    FieldPieces f;
    constexpr std::size_t kFields = 7;
    // Too few fields and a refused split give the same code. f[5] has to be present but is not
    // read.
    if (ParseFldCharArray(Line(), ':', kFieldWidth, kFields, f) != 0 || f.size() < kFields) return RET_FLD_COUNT;
    int ret;
    if ((ret = ParseFldHex(f[0], kFlagsMax, flags_)) != 0) return ret;
    if ((ret = ParseFldHex(f[1], kIdMax, vendor_)) != 0) return ret;
    if ((ret = ParseFldHex(f[2], kIdMax, device_)) != 0) return ret;
    if ((ret = ParseFldChar(f[3], insmodOption_)) != 0) return ret;
    if ((ret = ParseFldChar(f[4], downloadPath_)) != 0) return ret;
    return ParseFldCharArray(f[6], ',', kDriverNameMax, kMaxDriverNames, drivers_);
}

int CDrvListV2::ParseDriverData() {
    clsMsg.Print(LOG_DBG, "[V2(line:%d)]%s", GetLineNumber(), Line().c_str());
    drivers_.clear();
    // This version has no driver option, so the records from GetUseDriver carry an empty one.
    driverOption_.clear();
    FieldPieces f;
    constexpr std::size_t kFields = 12;
    if (ParseFldCharArray(Line(), ':', kFieldWidth, kFields, f) != 0 || f.size() < kFields) return RET_FLD_COUNT;
    return ParseExtendedFields(f, false);
}

int CDrvListV3::ParseDriverData() {
    clsMsg.Print(LOG_DBG, "[V3(line:%d)]%s", GetLineNumber(), Line().c_str());
    drivers_.clear();
    driverOption_.clear();
    FieldPieces f;
    constexpr std::size_t kFields = 13;
    // An empty driver option needs its own closing colon: a line ending in "names:" splits into 12
    // pieces and is refused, while "names::" gives the 13th.
    if (ParseFldCharArray(Line(), ':', kFieldWidth, kFields, f) != 0 || f.size() < kFields) return RET_FLD_COUNT;
    return ParseExtendedFields(f, true);
}

// Prints the current line back in list notation, with "*" for wildcards, starting at the flags.
void CDrvList::ShowSetting() const {
    std::printf("%1x:%04x:%04x:", flags_, vendor_, device_);
    for (uint32_t v : {subVendor_, subDevice_, class_}) {
        if (v == kAnyValue)
            std::printf("*:");
        else
            std::printf("%04x:", v);
    }
    if (revision_ == kAnyValue)
        std::printf("*:");
    else
        std::printf("%02x:", revision_);
    for (std::size_t k = 0; k < byteChecks_.size(); ++k)
        std::printf("%02x%c%02x%c", byteChecks_[k].offset, sccByteChkOperator[byteChecks_[k].op],
                    byteChecks_[k].value, k + 1 < byteChecks_.size() ? ',' : ':');
    std::printf("%s:%s:", insmodOption_.c_str(), downloadPath_.c_str());
    for (std::size_t k = 0; k < drivers_.size(); ++k)
        std::printf("%s%c", drivers_[k].c_str(), k + 1 < drivers_.size() ? ',' : ':');
    std::printf("%s\n", driverOption_.c_str());
}

// All checks must hold, so a line without byte checks passes.
bool CDrvList::IsMatchByte(const CPCIDevice& devices, int i) const {
    for (const ByteCheck& check : byteChecks_) {
        uint8_t have = devices.GetByteValue(i, check.offset);
        // Stays false for an operator code outside the four cases, which makes the device fail.
        bool ok = false;
        switch (check.op) {
            case BYTECHK_EQ: ok = have == check.value; break;
            case BYTECHK_NE: ok = have != check.value; break;
            case BYTECHK_LT: ok = have < check.value; break;
            case BYTECHK_GT: ok = have > check.value; break;
        }
        if (!ok) return false;
    }
    return true;
}

bool CDrvList::FitsDevice(const CPCIDevice& devices, int i) const {
    // The wanted value has 32 bits and the device's 16, so a device that really reports 0xFFFF is
    // compared as a number and not taken for the wildcard.
    auto fits = [](uint32_t want, uint16_t have) { return want == kAnyValue || want == have; };
    if (!fits(subVendor_, devices.GetSubVendorID(i)) || !fits(subDevice_, devices.GetSubDeviceID(i)) ||
        !fits(class_, devices.GetClassID(i)) || !fits(revision_, devices.GetRevision(i)))
        return false;
    return IsMatchByte(devices, i);
}

bool CDrvList::IsMatch(const CPCIDevice& devices) const {
    // This test comes before the boot mask. Under PXE, flags 8 still apply to every machine, while
    // flags 9 are turned down by the next line.
    if (!(flags_ & kFlagMatchDevices)) return true;  // applies to every machine
    if (flags_ & bootMask_) return false;            // built into the running boot kernel
    for (int i = 0; i < devices.GetDeviceCount(); ++i) {
        if (vendor_ != devices.GetVendorID(i) || device_ != devices.GetDeviceID(i)) continue;
        if (FitsDevice(devices, i)) return true;
    }
    return false;
}

// The index must come from the same inventory, since its candidates are positions in `devices`.
bool CDrvList::IsMatch(const CPCIDevice& devices, const DeviceIndex& index) const {
    if (!(flags_ & kFlagMatchDevices)) return true;
    if (flags_ & bootMask_) return false;
    // Only the devices with the line's vendor and device ID, in inventory
    // order: the same devices the full walk would test, in the same order.
    for (int i : index.Candidates(vendor_, device_))
        if (FitsDevice(devices, i)) return true;
    return false;
}

std::unique_ptr<TYP_STR_USE_DRIVER> CDrvList::GetUseDriver(int i) const {
    // Null also stands for a position outside the current line's names, not only for lack of
    // memory.
    if (i < 0 || static_cast<std::size_t>(i) >= drivers_.size()) return nullptr;
    try {
        // The record holds its own copies, so it stays good after the next line is parsed. If one
        // of the string copies runs out of memory, the half-filled record is freed on the way to
        // the handler.
        auto record = std::make_unique<TYP_STR_USE_DRIVER>();
        record->driverName = drivers_[static_cast<std::size_t>(i)];
        record->downloadPath = downloadPath_;
        record->insmodOption = insmodOption_;
        record->driverOption = driverOption_;
        return record;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace drvsel
