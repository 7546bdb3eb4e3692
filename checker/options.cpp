#include "checker/options.h"

#include "common/nicinfo.h"
#include "common/ostype.h"

#include <cctype>

const char* const kCheckUsage =
    "usage: MorwickCheck FILE.rep [--os rhel6|rhel7|rhel8|rhel9|sles11|sles12|ubuntu] [--json]\n"
    "                   [--nic NAME=MAC]... [--bond NAME=SLAVE[,SLAVE...]]... [--zoneinfo DIR]\n"
    "       MorwickCheck --encode-password   (reads the password from standard input)\n"
    "Tells, line by line, what Morwick will do with a rep file; changes nothing.\n"
    "--encode-password prints the rootpw= line of the password given on standard input.\n"
    "exit status: 0 every line will be applied, 1 a line will not be (or not whole),\n"
    "             2 the file cannot be read or the command line is wrong\n";

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "NAME=rest": the name of an interface (as the kernel allows it) and the rest.
bool splitAssignment(const std::string& text, std::string& name, std::string& rest) {
    std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq > kNicNameMax) return false;
    name = text.substr(0, eq);
    rest = text.substr(eq + 1);
    for (char c : name)
        if (c == '/' || c == ':' || c == ',' || std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool parseMac(const std::string& text, unsigned char (&mac)[kHwAddrLen]) {
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == ':' || c == '-') && i % 3 == 2 && text.size() == 17) continue;
        if (hexDigit(c) < 0) return false;
        digits += c;
    }
    if (digits.size() != 2 * kHwAddrLen) return false;
    for (std::size_t k = 0; k < kHwAddrLen; ++k)
        mac[k] = static_cast<unsigned char>(hexDigit(digits[2 * k]) * 16 + hexDigit(digits[2 * k + 1]));
    return true;
}

bool parseCheckOptions(const std::vector<std::string>& args, CheckOptions& out, std::string& error) {
    out = CheckOptions {};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v, name, rest;
        if (a == "--json") {
            out.json = true;
        } else if (a == "--os") {
            if (!value(v)) return false;
            out.osType = osTypeOfName(v.c_str());
            if (out.osType == kNoOs) {
                error = "unknown distribution for --os: " + v;
                return false;
            }
            out.osName = v;
        } else if (a == "--zoneinfo") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "--zoneinfo needs a folder";
                return false;
            }
            out.zoneinfo = v;
        } else if (a == "--nic") {
            if (!value(v)) return false;
            CheckNic nic;
            if (!splitAssignment(v, name, rest) || !parseMac(rest, nic.mac)) {
                error = "--nic wants NAME=MAC (MAC as 52:54:00:12:34:56 or 525400123456): " + v;
                return false;
            }
            nic.name = name;
            for (const CheckNic& n : out.nics)
                if (n.name == name) {
                    error = "--nic names " + name + " twice";
                    return false;
                }
            if (out.nics.size() >= static_cast<std::size_t>(kNicRecords)) {
                error = "at most " + std::to_string(kNicRecords) + " NICs";
                return false;
            }
            out.nics.push_back(nic);
        } else if (a == "--bond") {
            if (!value(v)) return false;
            CheckBond bond;
            if (!splitAssignment(v, name, rest) || rest.empty()) {
                error = "--bond wants NAME=SLAVE[,SLAVE...]: " + v;
                return false;
            }
            bond.name = name;
            std::size_t pos = 0;
            while (pos <= rest.size()) {
                std::size_t comma = rest.find(',', pos);
                std::string slave = rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                if (slave.empty() || slave.size() > kNicNameMax) {
                    error = "--bond wants NAME=SLAVE[,SLAVE...]: " + v;
                    return false;
                }
                bond.slaves.push_back(slave);
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
            if (bond.slaves.size() > static_cast<std::size_t>(kNicSlaveSlots)) {
                error = "a bond has at most " + std::to_string(kNicSlaveSlots) + " slaves";
                return false;
            }
            out.bonds.push_back(bond);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            error = "unknown option " + a;
            return false;
        } else if (out.file.empty()) {
            out.file = a;
        } else {
            error = "only one rep file";
            return false;
        }
    }
    if (out.file.empty()) {
        error = "no rep file named";
        return false;
    }
    if ((!out.nics.empty() || !out.bonds.empty()) && out.osType == kNoOs) {
        error = "--nic and --bond need --os";
        return false;
    }
    return true;
}
