/*
 * Moves NICs in the interfaces file at gUbuntuNetCfg to DHCP through a chain of intermediate
 * files. The original is first copied to a backup in gLogDir, the NICs to change are selected
 * against that backup, and the edited text is built in a temporary file. Each step takes the file
 * or list the step before it produced, so their order is fixed. The live path is handed over as a
 * destination only in the last step, and a failing step aborts the program.
 */
#include "cleaner/ubuntureset.h"

#include "cleaner/cleancfg.h"
#include "cleaner/cleanframe.h"
#include "common/callsystem.h"
#include "common/fileops.h"
#include "common/ubuntuif.h"
#include "common/writelog.h"

#include <string>

void UBUNTU_chgdhcp() {
    std::string bak1 = std::string(gLogDir) + "/interfaces_bak1";
    std::string tmp = std::string(gLogDir) + "/interfaces_tmp";
    if (!fileExists(gUbuntuNetCfg)) abortApp("UBUNTU_chgdhcp: can not find network config(%s)", gUbuntuNetCfg);
    int status = 0;
    // Copied in-process: a link or FIFO planted at the backup's name is
    // replaced, never written through or opened (as cp would).
    int ret = kCallOk;
    status = backupCopy(gUbuntuNetCfg, bak1) ? 0 : 1;
    if (ret != kCallOk || status != 0)
        abortApp("UBUNTU_chgdhcp: backup %s failed, retType=%d, retNo=%d", gUbuntuNetCfg, ret, status);
    writeLog(gLogFp, "UBUNTU_chgdhcp: backup %s success", gUbuntuNetCfg);

    // Zeroed because the inventory fills just the records it needs; an empty name marks an unused
    // one.
    NicInfo list[kNicRecords] = {};
    int code = 0;
    ret = IPAddrShow_GetNicInf(list, kNicRecords, &code, NIC_FILTER_PLAIN);
    if (ret != 0)
        abortApp("UBUNTU_chgdhcp:Acquire non-bond ifcfg file NICs' infomation failed(ReturnCode=%d)(ErrCode=%d).",
                 ret, code);
    NicInfo selected[kNicRecords] = {};
    ret = chkNetworkAuto_Ubuntu(bak1.c_str(), kNicRecords, list, selected);
    if (ret < 0) abortApp("UBUNTU_chgdhcp:chkNetworkAuto_Ubuntu failed(ret=%d).", ret);
    ret = delNetwork_Ubuntu(bak1.c_str(), tmp.c_str(), kNicRecords, selected);
    if (ret < 0) abortApp("UBUNTU_chgdhcp:delNetwork_Ubuntu failed(ret=%d).", ret);
    ret = AddDhcpNetwork_Ubuntu(tmp.c_str(), kNicRecords, selected);
    if (ret < 0) abortApp("UBUNTU_chgdhcp:AddDhcpNetwork_Ubuntu failed(ret=%d).", ret);
    ret = DelSpaceLine_Ubuntu(tmp.c_str(), gUbuntuNetCfg);
    if (ret < 0) abortApp("UBUNTU_chgdhcp:DelSpaceLine_Ubuntu failed(ret=%d).", ret);
    // An empty first name means no NIC was selected, and the flag keeps its value.
    if (selected[0].name[0]) gnEthX_dhcp_flg = 1;
}
