#include "applier/writers.h"

#include "applier/bond.h"
#include "applier/dns.h"
#include "applier/dnsubuntu.h"
#include "applier/hostname.h"
#include "applier/ifcfg.h"
#include "applier/nicorder.h"
#include "applier/nmconnection.h"
#include "applier/suse.h"
#include "applier/susedns.h"
#include "applier/timezone.h"
#include "applier/ubuntunet.h"
#include "common/ostype.h"

namespace {

const WriterSet kRhel {nullptr, chgNicOrder, applyHostname, setiAnsFlag, applyNetwork, applyVadapt, applyDns,
                       nullptr, false, false, false};
const WriterSet kSuse {SUSE_setDefaultGateway, chgNicOrder, SUSE_applyHostname, setiAnsFlag, SUSE_applyNetwork,
                       SUSE_applyVadapt, applyDns, SUSE_restoreDHCPconfig, false, true, true};
const WriterSet kRhel7 {nullptr, IPAddrShow_chgNicOrder, RHEL7_applyHostname, nullptr, RHEL7_applyNetwork,
                        RHEL7_applyVadapt, applyDns, nullptr, false, false, false};
const WriterSet kSuse12 {SUSE_setDefaultGateway, IPAddrShow_chgNicOrder, SUSE12_applyHostname, nullptr,
                         SUSE12_applyNetwork, SUSE12_applyVadapt, applyDnsSUSE12, SUSE_restoreDHCPconfig, false, true, true};
const WriterSet kUbuntu {nullptr, IPAddrShow_chgNicOrder, UBUNTU_applyHostname, nullptr, UBUNTU_applyNetwork,
                         nullptr, applyDnsUBUNTU, nullptr, true, false, true};
const WriterSet kRhel8 {nullptr, IPAddrShow_chgNicOrder, RHEL7_applyHostname, nullptr, RHEL7_applyNetwork,
                        RHEL7_applyVadapt, applyDnsRHEL8, nullptr, false, false, false};
const WriterSet kRhel9 {nullptr, IPAddrShow_chgNicOrder, RHEL7_applyHostname, nullptr, RHEL9_applyNetwork,
                        RHEL9_applyVadapt, applyDnsRHEL8, nullptr, true, false, false};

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
