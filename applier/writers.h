// Which writer applies which setting on which distribution.
#pragma once

#include "applier/repkinds.h"

using Writer = void (*)();
using ResultWriter = int (*)();
using ZoneWriter = void (*)(const char*);

// A writer and the name it goes by in logs and reports. An empty slot
// (no function) is false.
template <typename Fn>
struct Named {
    const char* name;
    Fn fn;
    explicit operator bool() const { return fn != nullptr; }
    template <typename... Args>
    auto operator()(Args... args) const { return fn(args...); }
};

using NamedWriter = Named<Writer>;

// The writers of one OS code. An empty slot is skipped: the writer is not
// part of this distribution's run (or not built into this program yet).
struct WriterSet {
    NamedWriter prepareGateway;          // before the NIC ordering (SUSE default gateway)
    NamedWriter nicOrder;
    NamedWriter hostname;
    NamedWriter markSlaves;              // marks bond slaves before the network writer
    NamedWriter network;
    NamedWriter bond;
    NamedWriter dns;
    Named<ResultWriter> restoreDhcp;     // last step (SUSE DHCP configuration)
    bool prefixMask;                     // the network writer turns a netmask into a prefix length
    bool routeLines;                     // a gateway may be a route line (SUSE)
    bool writesNoIpv6;                   // the network writer writes no IPv6 setting (SUSE, Ubuntu)

    // What the values must be, by kind, for these writers.
    KindRules kindRules() const { return {prefixMask, routeLines}; }
};

// The set for an OS code; nullptr for the codes this program refuses.
const WriterSet* writersFor(int osType);
// The time zone writer for an OS code.
Named<ZoneWriter> timezoneWriterFor(int osType);
