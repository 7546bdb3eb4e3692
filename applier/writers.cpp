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
#include "common/distprofile.h"
#include "common/ostype.h"

namespace {

// A slot: the writer under its own name.
#define WRITER(fn) {#fn, fn}
constexpr NamedWriter kNone {};

const WriterSet kRhel {kNone, WRITER(chgNicOrder), WRITER(applyHostname), WRITER(setiAnsFlag), WRITER(applyNetwork),
                       WRITER(applyVadapt), WRITER(applyDns), {}, false, false, false};
const WriterSet kSuse {WRITER(SUSE_setDefaultGateway), WRITER(chgNicOrder), WRITER(SUSE_applyHostname),
                       WRITER(setiAnsFlag), WRITER(SUSE_applyNetwork), WRITER(SUSE_applyVadapt), WRITER(applyDns),
                       WRITER(SUSE_restoreDHCPconfig), false, true, true};
const WriterSet kRhel7 {kNone, WRITER(IPAddrShow_chgNicOrder), WRITER(RHEL7_applyHostname), kNone,
                        WRITER(RHEL7_applyNetwork), WRITER(RHEL7_applyVadapt), WRITER(applyDns), {}, false, false, false};
const WriterSet kSuse12 {WRITER(SUSE_setDefaultGateway), WRITER(IPAddrShow_chgNicOrder), WRITER(SUSE12_applyHostname),
                         kNone, WRITER(SUSE12_applyNetwork), WRITER(SUSE12_applyVadapt), WRITER(applyDnsSUSE12),
                         WRITER(SUSE_restoreDHCPconfig), false, true, true};
const WriterSet kUbuntu {kNone, WRITER(IPAddrShow_chgNicOrder), WRITER(UBUNTU_applyHostname), kNone,
                         WRITER(UBUNTU_applyNetwork), kNone, WRITER(applyDnsUBUNTU), {}, true, false, true};
const WriterSet kRhel8 {kNone, WRITER(IPAddrShow_chgNicOrder), WRITER(RHEL7_applyHostname), kNone,
                        WRITER(RHEL7_applyNetwork), WRITER(RHEL7_applyVadapt), WRITER(applyDnsRHEL8), {}, false, false,
                        false};
const WriterSet kRhel9 {kNone, WRITER(IPAddrShow_chgNicOrder), WRITER(RHEL7_applyHostname), kNone,
                        WRITER(RHEL9_applyNetwork), WRITER(RHEL9_applyVadapt), WRITER(applyDnsRHEL8), {}, true, false,
                        false};

#undef WRITER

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

Named<ZoneWriter> timezoneWriterFor(int osType) {
    if (distProfile(osType).zoneMethod == ZoneMethod::ClockFile) return {"applyTimezone", applyTimezone};
    return {"applyTimezone_timedatectl", applyTimezone_timedatectl};
}
