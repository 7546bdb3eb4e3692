#include "applier/realnics.h"

#include "applier/frame.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int listRealNics(RealNic (&out)[kNicRecords]) {
    NicInfo nics[kNicRecords] {};
    int err = 0;
    int ret = IPAddrShow_GetNicInf(nics, kNicRecords, &err, NIC_FILTER_REAL);
    if (ret != 0)
        abortApp("Aquire all real NICs' information failed.(ReturnCode=%d)(ErrCode=%d)", ret, err);
    int sock = openIfSocket();
    if (sock < 0) abortApp("Create socket failed.");
    std::memset(out, 0, sizeof out);
    int count = 0;
    for (; count < kNicRecords && nics[count].name[0]; ++count) {
        RealNic& r = out[count];
        std::snprintf(r.name, sizeof r.name, "%.15s", nics[count].name);
        r.hasMac = queryHwAddr(sock, r.name, r.mac);
    }
    ::close(sock);
    return count;
}

int queryEthAddresses(RealNic (&out)[kEthSlots]) {
    int sock = openIfSocket();
    if (sock < 0) return -1;
    std::memset(out, 0, sizeof out);
    int found = 0;
    for (int k = 0; k < kEthSlots; ++k) {
        RealNic& r = out[k];
        std::snprintf(r.name, sizeof r.name, "eth%d", k);
        r.hasMac = queryHwAddr(sock, r.name, r.mac);
        if (r.hasMac) ++found;
    }
    ::close(sock);
    return found;
}
