#include "applier/writers.h"

#include "applier/dns.h"
#include "applier/hostname.h"
#include "applier/ifcfg.h"
#include "applier/nicorder.h"
#include "applier/nmconnection.h"
#include "applier/timezone.h"
#include "common/ostype.h"

namespace {

// Slots left empty here belong to writers of their own (bonds, SUSE,
// Ubuntu and NetworkManager network and DNS writers).
const WriterSet kRhel {nullptr, chgNicOrder, applyHostname, nullptr, applyNetwork, nullptr, applyDns, nullptr};
const WriterSet kSuse {nullptr, chgNicOrder, SUSE_applyHostname, nullptr, nullptr, nullptr, applyDns, nullptr};
const WriterSet kRhel7 {nullptr, IPAddrShow_chgNicOrder, RHEL7_applyHostname, nullptr, RHEL7_applyNetwork,
                        nullptr, applyDns, nullptr};
const WriterSet kSuse12 {nullptr, IPAddrShow_chgNicOrder, SUSE12_applyHostname, nullptr, nullptr, nullptr,
                         nullptr, nullptr};
const WriterSet kUbuntu {nullptr, IPAddrShow_chgNicOrder, UBUNTU_applyHostname, nullptr, nullptr, nullptr,
                         nullptr, nullptr};
const WriterSet kRhel8 {nullptr, IPAddrShow_chgNicOrder, RHEL7_applyHostname, nullptr, RHEL7_applyNetwork,
                        nullptr, applyDnsRHEL8, nullptr};
const WriterSet kRhel9 {nullptr, IPAddrShow_chgNicOrder, RHEL7_applyHostname, nullptr, RHEL9_applyNetwork,
                        nullptr, applyDnsRHEL8, nullptr};

}  // namespace

const WriterSet* writersFor(int osType) {
    switch (osType) {
    case OS_RHEL: return &kRhel;
    case OS_SUSE: return &kSuse;
    case OS_RHEL7: return &kRhel7;
    case OS_SUSE12: return &kSuse12;
    case OS_UBUNTU: return &kUbuntu;
    case OS_RHEL8: return &kRhel8;
    case OS_RHEL9: return &kRhel9;
    default: return nullptr;
    }
}

void (*timezoneWriterFor(int osType))(const char*) {
    return osType == OS_RHEL || osType == OS_SUSE ? applyTimezone : applyTimezone_timedatectl;
}
