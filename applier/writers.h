// Which writer applies which setting on which distribution.
#pragma once

using Writer = void (*)();
using ResultWriter = int (*)();

// The writers of one OS code. An empty slot is skipped: the writer is not
// part of this distribution's run (or not built into this program yet).
struct WriterSet {
    Writer prepareGateway;     // before the NIC ordering (SUSE default gateway)
    Writer nicOrder;
    Writer hostname;
    Writer markSlaves;         // marks bond slaves before the network writer
    Writer network;
    Writer bond;
    Writer dns;
    ResultWriter restoreDhcp;  // last step (SUSE DHCP configuration)
    bool prefixMask;           // the network writer turns a netmask into a prefix length
    bool routeLines;           // a gateway may be a route line (SUSE)
    bool writesNoIpv6;         // the network writer writes no IPv6 setting (SUSE, Ubuntu)
};

// The set for an OS code; nullptr for the codes this program refuses.
const WriterSet* writersFor(int osType);
// The time zone writer for an OS code.
void (*timezoneWriterFor(int osType))(const char*);
