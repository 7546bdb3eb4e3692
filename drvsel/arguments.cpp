#include "arguments.h"

#include "drvlist.h"
#include "scan.h"
#include "settings.h"
#include "sysutil/version.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace drvsel {

std::string GetProgName(const char* argv0) {
    if (!argv0) return {};
    const char* slash = std::strrchr(argv0, '/');
    std::string name = slash ? slash + 1 : argv0;
    if (name.size() > kProgNameMax) name.resize(kProgNameMax);
    return name;
}

int ParseArgument(const char* text, char& flag, std::string& value) {
    // Exactly one "=", read as "%c=%s": one flag character, "=", then the
    // value up to the first blank (blanks before it are skipped).
    const char* eq = std::strchr(text, '=');
    bool ok = eq && !std::strchr(eq + 1, '=') && text[0] != '\0' && text[1] == '=';
    std::string parsed;
    if (ok) {
        const char* p = text + 2;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* end = p;
        while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
        if (static_cast<std::size_t>(end - p) > kArgValueMax) {
            clsMsg.Print(LOG_ERR, "Error: Argument value is too long, more than %zu characters. (%.32s...)",
                         kArgValueMax, text);
            return RET_ARG_FORMAT;
        }
        parsed.assign(p, end);
        ok = !parsed.empty() || text[0] == 'p';
    }
    if (!ok) {
        clsMsg.Print(LOG_ERR, "Error: Illegal format argument. (%.1100s)", text);
        return RET_ARG_FORMAT;
    }
    flag = text[0];
    value = parsed;
    return 0;
}

int GetDriverLst(const std::string& value) {
    if (value.size() > kDrvLstNameMax) {
        clsMsg.Print(LOG_ERR, "Error: Driver list file name is too long, more than %zu characters. (%s)",
                     kDrvLstNameMax, value.c_str());
        return RET_DRVLST_OPEN;
    }
    CDrvList list(value, geBootMode);
    int ret = list.Open();
    if (ret != 0) return ret;
    ret = list.Close();
    if (ret != 0) return ret;
    gucDrvLstName = value;
    return 0;
}

int GetIPAddress(const std::string& value) {
    const char* p = value.c_str();
    long long part[4] = {};
    bool ok = value.size() <= kSvrIPAddrMax;
    for (int i = 0; ok && i < 4; ++i) {
        if (i > 0 && !matchLiteral(p, ".")) ok = false;
        if (ok && !scanDecimal(p, part[i])) ok = false;
    }
    if (!ok || !onlyBlanksLeft(p)) {
        clsMsg.Print(LOG_ERR, "Error: Illegal IP address format. (%s)", value.c_str());
        return RET_IPADDR_FORMAT;
    }
    for (long long v : part)
        if (v < 0 || static_cast<unsigned long long>(v) > kIPPartMax) {
            clsMsg.Print(LOG_ERR, "Error: IP address value out of range. (%s)", value.c_str());
            return RET_IPADDR_RANGE;
        }
    gucSvrIPAddr = value;
    geNetworkEnv = 1;
    return 0;
}

int GetNICDevice(const std::string& value) {
    const char* p = value.c_str();
    long long number = 0;
    if (value.size() > kNICDeviceMax || !matchLiteral(p, "eth") || !scanDecimal(p, number) || !onlyBlanksLeft(p)) {
        clsMsg.Print(LOG_ERR, "Error: Illegal NIC device format. (%s)", value.c_str());
        return RET_NICDEV_FORMAT;
    }
    if (number < 0 || static_cast<unsigned long long>(number) > kNICNumberMax) {
        clsMsg.Print(LOG_ERR, "Error: NIC device value out of range. (%s)", value.c_str());
        return RET_NICDEV_RANGE;
    }
    gucNICDevice = value;
    return 0;
}

int GetPortNumber(const std::string& value) {
    if (value.empty()) {
        gucPortNo.clear();
        return 0;
    }
    const char* p = value.c_str();
    long long number = 0;
    if (value.size() > kPortNoMax || !scanDecimal(p, number) || !onlyBlanksLeft(p)) {
        clsMsg.Print(LOG_ERR, "Error: Illegal port number format. (%s)", value.c_str());
        return RET_PORTNO_FORMAT;
    }
    if (number < 0 || static_cast<unsigned long long>(number) > kPortMax) {
        clsMsg.Print(LOG_ERR, "Error: port number value out of range. (%s)", value.c_str());
        return RET_PORTNO_RANGE;
    }
    gucPortNo = value;
    return 0;
}

int GetBootMode(const std::string& value) {
    for (int mode = BOOT_MODE_PXE; mode <= BOOT_MODE_CD; ++mode)
        if (value == sccBootMode[mode]) {
            geBootMode = mode;
            return 0;
        }
    clsMsg.Print(LOG_ERR, "Error: Illegal boot mode. (%s)", value.c_str());
    return RET_BOOT_MODE;
}

int GetDebugMode(const std::string& value) {
    for (int mode = DEBUG_MODE_DEVID; mode <= DEBUG_MODE_CHKDRV; ++mode)
        if (value == sccDebugMode[mode]) {
            geDbgMode = mode;
            return 0;
        }
    clsMsg.Print(LOG_ERR, "Error: Illegal debug mode. (%s)", value.c_str());
    return RET_DEBUG_MODE;
}

int ChkArgument(int argc, char** argv) {
    int count = argc - 1;
    clsMsg.Print(LOG_TRC, "argc   : %d", argc);
    if (count < kMinArguments || count > kMaxArguments) {
        clsMsg.Print(LOG_ERR, "Error: Miss match argument count.(%d)", count);
        usage();
        return RET_ARG_COUNT;
    }
    bool haveList = false, haveNIC = false;
    for (int i = 1; i < argc; ++i) {
        char flag = 0;
        std::string value;
        int ret = ParseArgument(argv[i], flag, value);
        if (ret != 0) {
            clsMsg.Print(LOG_ERR, "Error: ParseArgument Ret.(%d)", ret);
            return ret;
        }
        clsMsg.Print(LOG_TRC, "argv(%d): %c - %s", i, flag, value.c_str());
        const char* check = nullptr;  // name of the check, for the failure line
        switch (flag) {
            case 'f':
                check = "GetDriverLst";
                ret = GetDriverLst(value);
                if (ret == 0) haveList = true;
                break;
            case 'a':
                check = "GetIPAddress";
                ret = GetIPAddress(value);
                break;
            case 'n':
                check = "GetNICDevice";
                ret = GetNICDevice(value);
                if (ret == 0) haveNIC = true;
                break;
            case 'p':
                check = "GetPortNumber";
                ret = GetPortNumber(value);
                break;
            case 'b':
                check = "GetBootMode";
                ret = GetBootMode(value);
                break;
            case 'd':
                check = "GetDebugMode";
                ret = GetDebugMode(value);
                break;
            default:
                clsMsg.Print(LOG_ERR, "Error: Unknown argument flag. (%c)", flag);
                return RET_ARG_UNKNOWN;
        }
        if (ret != 0) {
            clsMsg.Print(LOG_ERR, "Error: %s Ret.(%d)", check, ret);
            return ret;
        }
    }
    int ret = 0;
    if (!haveList) {
        clsMsg.Print(LOG_ERR, "Error: Not specified driver list file.");
        ret = RET_ARG_MISSING;
    }
    if (geNetworkEnv == 1) {
        if (gucSvrIPAddr.empty()) {
            clsMsg.Print(LOG_ERR, "Error: Not specified server IP address.");
            ret = RET_ARG_MISSING;
        }
        if (!haveNIC) {
            clsMsg.Print(LOG_ERR, "Error: Not specified NIC device.");
            ret = RET_ARG_MISSING;
        }
    }
    return ret;
}

void usage() {
    const char* name = gucProgName.c_str();
    const char* localLine = "                       * If I do not specify a local restore mode.\n";
    std::fprintf(stderr, "Boot driver selector (%s Ver.%d.%d)\n", name, kVersionMajor, kVersionMinor);
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, "Usage :%s f=<file name> a=<IP address> n=<NIC device>\n", name);
    std::fputs("                  [ p=<port number> ][ b=<boot mode> ][ d=<debug mode> ]\n", stderr);
    std::fputs("  [Necessary argument]\n", stderr);
    std::fputs("    f=<file name>  ... driver list file name.\n", stderr);
    std::fputs("    a=<IP address> ... IP address of driver download server.\n", stderr);
    std::fputs(localLine, stderr);
    std::fputs("    n=<NIC device> ... NIC device name used to communicate.\n", stderr);
    std::fprintf(stderr, "                       (range: eth%d - eth%lu)\n", 0, kNICNumberMax);
    std::fputs(localLine, stderr);
    std::fputs("  [Optionaly argument]\n", stderr);
    std::fputs("    p=<port number>... Port number in which server is waiting for connection.\n", stderr);
    std::fputs(localLine, stderr);
    std::fputs("    b=<boot mode>  ... Specified boot mode.('pxe' or 'cd')\n", stderr);
    std::fputs("                         pxe    -> When you use PXE boot kernel.\n", stderr);
    std::fputs("                         cd     -> When you use CD boot kernel.\n", stderr);
    std::fputs("                       * When this option is unspecification, BuiltIn flag is\n", stderr);
    std::fputs("                         not checked.\n", stderr);
    std::fputs("    d=<debug mode> ... Specified debug mode.\n", stderr);
    std::fputs("                         DevID  -> Show recognized device list.\n", stderr);
    std::fputs("                         AllDrv -> Show all driver setting.\n", stderr);
    std::fputs("                         ChkDrv -> Show effective driver setting.\n", stderr);
    std::fputs(sysutil::versionLine(name).c_str(), stderr);
}

}  // namespace drvsel
