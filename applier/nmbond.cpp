// NetworkManager bond writer (Red Hat 9 and later): the bond's connection is
// rewritten with nmcli and activated.
#include "applier/bond.h"

#include "applier/frame.h"
#include "applier/nmconnection.h"
#include "applier/runresult.h"
#include "common/writelog.h"

#include <string>

namespace {

constexpr const char* kForBond = " for bond";

// The bond's connection: the one active on the bond, else the saved bond
// connection that names the bond (a bond whose connection is not up, or
// whose device NetworkManager does not hold as a bond). False: skip it.
bool bondConnection(const char* bond, std::string& con) {
    char name[kNMConnectionNameSize] {};
    int found = getNMConnectionName(bond, name);
    if (found == kNMNameNone) {
        found = savedConnectionOf(bond, "bond", name);
        if (found == kNMNameFound)
            writeLog(gLogFp, "No connection is active on %s; its saved connection %s is used.", bond, name);
    }
    if (found != kNMNameFound) {
        writeLog(gLogFp, "Failed to get nmconnection name at RHEL9_applyVadapt.");
        return false;
    }
    con = name;
    return true;
}

}  // namespace

void RHEL9_applyVadapt() {
    forEachBondBySlaveName(kBondListFailure, [](const NicInfo& b, const InterfaceSettings& e) {
        std::string con;
        if (!bondConnection(b.name, con)) {
            failEntryNetwork(e, std::string("finding the NetworkManager connection of ") + b.name);
            return;
        }
        if (e.dhcp_ipv6[0]) nmApplyIpv6(e, con, kForBond);
        if (e.bootproto[0]) nmApplyIpv4(e, con, kForBond);
        nmActivate(e, con, kForBond);
    });
    writeLog(gLogFp, "Apply Virtual Adapter for rhel9 done.");
}
