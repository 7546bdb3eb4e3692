/*
 * Builds the text of a shell script that fetches driver files and loads them with insmod.
 * PrintShellHeader comes first because it defines DLPATH and ErrorCheck, which the block
 * PrintShellDriver adds for a driver relies on; PrintShellTrailer ends the script. geNetworkEnv
 * picks the source, xferc from a server or cp from beside the driver list, and has to stay the
 * same across the calls. Record values stand unquoted in the commands, so IsSafeRecord should
 * accept a record before it is printed.
 */
#include "script.h"

#include "settings.h"
#include "sysutil/shquote.h"
#include "textformat.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace drvsel {

namespace {

// The declaration carries the printf attribute, which GCC does not accept on a function
// definition.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    AppendText(out, format, ap);
    va_end(ap);
}

// Characters that glob or split words when the value stands unquoted in a command.
bool hasGlobOrBlank(std::string_view value) {
    return value.find_first_of(" \t*?[]") != std::string_view::npos;
}
// Blanks are not looked for here, because an option text may hold several words.
bool hasGlob(std::string_view value) { return value.find_first_of("*?[]") != std::string_view::npos; }

}  // namespace

// The slash is kept so that a component can be appended directly: "/cfg/drv.lst" gives "/cfg/",
// "drv.lst" an empty string.
std::string DirectoryPart(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void PrintShellHeader(std::string& out) {
    const bool network = geNetworkEnv == 1;
    out += "#!/bin/sh\n";
    out += "\n";
    out += "# define global variable\n";
    if (network) {
        appendf(out, "SVRIP=\"%s\"\n", gucSvrIPAddr.c_str());
        appendf(out, "NICDEV=\"%s\"\n", gucNICDevice.c_str());
        appendf(out, "PORTNO=\"%s\"\n", gucPortNo.c_str());
    }
    appendf(out, "DLPATH=\"%s\"\n", kDownloadDir);
    out += "\n";
    out += "# Error check function.\n";
    out += "ErrorCheck()\n";
    out += "{\n";
    // $1 is the action, $2 its exit status and $3 the driver name; a status other than 0 ends the
    // whole script with 1.
    out += "    if [ $2 != 0 ];\n";
    out += "    then\n";
    if (network) {
        out += "        # For stop the scenario.\n";
        out += "        /bin/xferc ${SVRIP} ../$3 /tmp/not-found-dir ${NICDEV} ${PORTNO} 2>/dev/null;\n";
    }
    out += "\n";
    out += "        # Print error message with syslog.\n";
    out += "        /usr/bin/logger -p local0.error -s -t \"AddDrv.sh\" \"ERROR: $3: Cannot $1 driver file.\";\n";
    out += "\n";
    out += "        # Exit shell script. (necessary)\n";
    out += "        exit 1;\n";
    out += "    fi\n";
    out += "}\n";
    out += "ISCSIStart()\n";
    out += "{\n";
    out += "  iscsiTEMP=`iscsistart -f`\n";
    // $? is still the status of iscsistart -f, which the assignment passes on; a command in
    // between would replace it.
    out += "  if [ 0 -eq $? ] ;\n";
    out += "  then\n";
    out += "    mount -t sysfs sysfs /sys 2>/dev/null\n";
    out += "    echo \"$iscsiTEMP\" | /usr/bin/logger\n";
    // With the newlines gone, one sed pattern can strip everything before and after a field.
    out += "    iscsiTEMP=`echo \"$iscsiTEMP\" | /usr/bin/tr -d \"\\n\"`\n";
    out += "    iscsiMAC=`echo $iscsiTEMP | sed 's/.*nic\\.HWADDR=\\([[:xdigit:]:]\\+\\).*/\\1/'`\n";
    out += "    iscsiNIC=`ifconfig -a | grep -i $iscsiMAC |sed 's/\\(eth[0-9]\\+\\).*/\\1/'`\n";
    out += "    iscsiIP=`echo $iscsiTEMP | sed 's/.*nic\\.IPADDR=\\([0-9.]\\+\\).*/\\1/'`\n";
    out += "    iscsiMASK=`echo $iscsiTEMP | sed 's/.*nic\\.MASK=\\([0-9]\\+\\).*/\\1/'`\n";
    // sed prints its input unchanged when the pattern does not match, so an address or mask equal
    // to $iscsiTEMP means the field was not found.
    out += "    if [ \"$iscsiNIC\" !=  \"$iscsiTEMP\" -a \"$iscsiIP\" !=  \"$iscsiTEMP\" -a \"$iscsiMASK\" !=  \"$iscsiTEMP\" ] ;\n";
    out += "    then\n";
    out += "      ifconfig $iscsiNIC $iscsiIP/$iscsiMASK\n";
    out += "      iscsistart -b > /dev/null\n";
    out += "      if [ 0 -ne $? ] ;\n";
    out += "      then\n";
    out += "        /usr/bin/logger \"An iSCSI connection failed without using a gateway.\"\n";
    out += "        iscsiGATEWAY=`echo $iscsiTEMP | sed 's/.*nic\\.GATEWAY=\\([0-9.]\\+\\).*/\\1/'`\n";
    out += "        iscsiTARGET=`echo $iscsiTEMP | sed 's/.*node\\.conn\\[[0-9]\\]\\.address = \\([0-9.]\\+\\).*/\\1/'`\n";
    out += "        if [ \"$iscsiTARGET\" !=  \"$iscsiTEMP\" -a \"$iscsiGATEWAY\" !=  \"$iscsiTEMP\" -a \"$iscsiGATEWAY\" !=  \"0.0.0.0\" ] ;\n";
    out += "        then\n";
    // The all-ones netmask limits the route to the target host itself.
    out += "          route add -net $iscsiTARGET gw $iscsiGATEWAY netmask 255.255.255.255 $iscsiNIC\n";
    out += "          iscsistart -b > /dev/null\n";
    out += "        fi\n";
    out += "      fi\n";
    out += "    else\n";
    // Reached when interface, address or mask was not found.
    out += "      iscsiDHCP=`echo $iscsiTEMP | sed 's/.*nic\\.DHCP=\\([0-9.]\\+\\).*/\\1/'`\n";
    out += "      if [ \"$iscsiDHCP\" !=  \"$iscsiTEMP\" ] ;\n";
    out += "      then\n";
    out += "        /initrd/bin/dhcpcd $iscsiNIC\n";
    out += "        iscsistart -b > /dev/null\n";
    out += "      fi\n";
    out += "    fi\n";
    out += "  fi\n";
    out += "}\n";
    out += "\n";
    out += "# Create driver download directory.\n";
    appendf(out, "mkdir -p -m 777 ${DLPATH} 2>/dev/null\n");
}

void PrintShellDriver(std::string& out, const TYP_STR_USE_DRIVER& r) {
    const char* n = r.driverName.c_str();
    clsMsg.Print(LOG_INF, "Use Driver: %s [ insmod option: %s / Download path: %s / Driver option: %s ]", n,
                 r.insmodOption.c_str(), r.downloadPath.c_str(), r.driverOption.c_str());
    out += "\n";
    appendf(out, "# ===== Driver: %s =====\n", n);
    if (geNetworkEnv == 1)
        appendf(out, "/bin/xferc ${SVRIP} %s/%s ${DLPATH} ${NICDEV} ${PORTNO} 2>/dev/null;\n",
                r.downloadPath.c_str(), n);
    else {
        // With the list at "/cfg/drv.lst" and a download path of "a/b/net", the file is copied
        // from "/cfg/net".
        std::string dir = DirectoryPart(gucDrvLstName) + LastComponent(r.downloadPath);
        // A relative list path without a directory and a download path without
        // a last component: the file lies beside the list, not in "/".
        if (dir.empty()) dir = ".";
        appendf(out, "/bin/cp %s/%s ${DLPATH};\n", dir.c_str(), n);
    }
    // Has to follow the copy directly, since $? holds the status of the last command only; the
    // same goes for the insmod check below.
    appendf(out, "ErrorCheck get $? %s;\n", n);
    appendf(out, "/bin/chmod +x ${DLPATH}/%s 2>/dev/null;\n", n);
    appendf(out, "/sbin/insmod %s ${DLPATH}/%s %s 2>/dev/null;\n", r.insmodOption.c_str(), n, r.driverOption.c_str());
    appendf(out, "ErrorCheck insmod $? %s;\n", n);
    appendf(out, "/usr/bin/logger -p local0.info -s -t \"AddDrv.sh\" \"INFO: insmod %-42s[ OK ]\";\n", n);
}

void PrintShellTrailer(std::string& out) {
    out += "\n";
    // Reached only when no ErrorCheck has ended the script before.
    out += "exit 0;\n";
}

bool IsSafeRecord(const TYP_STR_USE_DRIVER& r, std::string& why) {
    struct Value {
        const char* what;
        const std::string* text;
        bool singleWord;  // must stay one word: no blanks, no glob, no leading "-" or "~"
    };
    // The list directory enters the script only through the cp line, so in network mode it is left
    // empty and passes.
    std::string listDir = geNetworkEnv == 1 ? std::string() : DirectoryPart(gucDrvLstName);
    const Value values[] = {
        {"driver name", &r.driverName, true},
        {"download path", &r.downloadPath, true},
        {"insmod option", &r.insmodOption, false},
        {"driver option", &r.driverOption, false},
        {"driver list directory", &listDir, true},
    };
    if (r.driverName.empty()) {
        why = "empty driver name";
        return false;
    }
    // The name is a file in the download directory (${DLPATH}/NAME for chmod
    // and insmod): a "/" or a name of "." or ".." would lead elsewhere.
    if (r.driverName.find('/') != std::string::npos || r.driverName == "." || r.driverName == "..") {
        why = "driver name";
        return false;
    }
    for (const Value& v : values) {
        const std::string& s = *v.text;
        bool bad = sysutil::hasShellMeta(s) || hasGlob(s);
        // A leading "-" would be read as an option by cp or insmod, and the shell would expand a
        // leading "~".
        if (v.singleWord) bad = bad || hasGlobOrBlank(s) || (!s.empty() && (s[0] == '-' || s[0] == '~'));
        if (bad) {
            why = v.what;
            return false;
        }
    }
    return true;
}

}  // namespace drvsel
