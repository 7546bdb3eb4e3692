// Bond (virtual adapter) writers: the rep-file settings of a bond's slave are
// written onto the bond, and the slaves are left to the bond.
#pragma once

#include "applier/settings.h"
#include "common/nicinfo.h"
#include "common/nicteam.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

constexpr std::size_t kBondFileLineMax = 511;   // lines of an old bond file read
// The abort text of the Red Hat 7 to 9 bond writers when the bond list
// cannot be read.
constexpr const char* kBondListFailure = "Aquire bond-master NICs' information failed.";

// giAns_inf (common/nicteam.h) is filled by setiAnsFlag.

// Reads the bond list and marks the entries of bond slaves (teamslave), so
// that the interface writers leave the slaves' files alone.
void setiAnsFlag();

void applyVadapt();          // Red Hat before 7
void RHEL7_applyVadapt();    // Red Hat 7 and 8
void RHEL9_applyVadapt();    // Red Hat 9 (NetworkManager)
void SUSE_applyVadapt();     // SUSE up to 11
void SUSE12_applyVadapt();   // SUSE 12 and later

// Address positions of an entry: 0 always, 1 .. 3 while their address is set.
int bondPositions(const InterfaceSettings& e);

// The entry whose settings go onto a bond, nullptr when none has any.
// By eth number: auxNo (withAux) and then slaveNo, numbers outside 0 .. 9
// skipped; ipv4Only counts only entries with an IPv4 mode.
const InterfaceSettings* settingsBySlaveNo(const NicInfo& bond, bool withAux, bool ipv4Only);
// The first entry with settings mapped to this interface name.
InterfaceSettings* settingsByDevname(const char* name);
// By interface name: the first slave name, in order, that an entry with
// settings is mapped to.
const InterfaceSettings* settingsBySlaveName(const NicInfo& bond);
// Lists the machine's bonds and calls `apply` for each one that an entry
// with settings is mapped to by slave name (settingsBySlaveName), in list
// order. A list that cannot be read aborts the run with
// "<listFailure>(ReturnCode=N)(ErrCode=N)".
void forEachBondBySlaveName(const char* listFailure,
                            const std::function<void(const NicInfo&, const InterfaceSettings&)>& apply);

// The interface writers' walk: calls `apply` for each NIC of the list (up to
// its first unnamed record) that an entry with settings is mapped to by
// device name, with the first such entry, in list order.
void forEachNicByName(const NicInfo (&nics)[kNicRecords],
                      const std::function<void(const NicInfo&, InterfaceSettings&)>& apply);
// Lists the machine's plain NICs (neither bonds nor bond slaves) and walks
// them as forEachNicByName does. A list that cannot be read is handed to
// `listFailed` (return code, error code), which ends the run with the
// writer's own message; nothing is applied then.
void forEachPlainNicByName(const std::function<void(int ret, int err)>& listFailed,
                           const std::function<void(const NicInfo&, InterfaceSettings&)>& apply);

// Values kept from a bond's old configuration file: for each line, the text
// before the first "=" is the key (compared without regard to case), the
// rest up to the newline the value, exactly as it stands (quotes included).
struct OldValues {
    std::map<std::string, std::string> values;   // key in upper case
    // The value of a key, nullptr when the file had none.
    const std::string* get(const std::string& upperKey) const;
};
enum class OldFile {
    Read,
    Missing,      // the file does not open for reading
    LineTooLong,  // a line with a kept key is longer than kBondFileLineMax
};
// Keys of `lastWins` take the value of their last line, those of
// `firstWins` of their first.
OldFile readOldValues(const std::string& path, const std::vector<std::string>& lastWins,
                      const std::vector<std::string>& firstWins, OldValues& out);
// Logs that a bond's file holds a line too long to be carried over; the
// bond, and with it the settings of entry `e`, is left as it was.
void logLineTooLong(const char* writer, const std::string& path, const InterfaceSettings& e);
