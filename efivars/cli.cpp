#include "cli.h"

#include "image.h"
#include "policy.h"
#include "restore.h"
#include "store.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

namespace nvk {

namespace {

struct opts_t {
    bool backup = false;
    bool restore = false;
    bool debug = false;
    bool version = false;
    const char* file = nullptr;
    const char* ini = nullptr;
    std::vector<std::string> operands;  // remembered, not used
};

void usage() {
    std::printf("nvkeeper version %s\n", NVKEEPER_VERSION);
    std::printf("usage: nvkeeper -f (-b | -r) [i] [v] \n");
    std::printf("\t-f | --file filename   specify a file for backup or restore.\n");
    std::printf("\t-b | --backup          backup uefi variables.\n");
    std::printf("\t-r | --restore         restore uefi variables.\n");
    std::printf("\t-i | --ini filename    specify a ini config file for restore only.\n");
    std::printf("\t-v | --version         return version and exit.\n");
}

// The parser's complaint about the argument it rejected, in the same words
// whichever C library the program is built on. `arg` is the argument the
// parser stopped at when that was a long option; `opt` its optopt.
void complain(const char* prog, const char* arg, int opt, bool missingArgument, const struct option* longopts) {
    if (arg && std::strncmp(arg, "--", 2) == 0 && arg[2] != '\0') {
        const char* name = arg + 2;
        const char* eq = std::strchr(name, '=');
        const std::size_t len = eq ? static_cast<std::size_t>(eq - name) : std::strlen(name);
        const struct option* hit = nullptr;
        for (const struct option* lo = longopts; lo->name && !hit; ++lo)
            if (std::strncmp(lo->name, name, len) == 0) hit = lo;
        const int shown = static_cast<int>(len + 2);
        if (missingArgument && hit && hit->val == opt) {
            std::fprintf(stderr, "%s: option '%.*s' requires an argument\n", prog, shown, arg);
            return;
        }
        if (!missingArgument && opt == 0) {
            std::fprintf(stderr, "%s: unrecognized option '%s'\n", prog, arg);
            return;
        }
        if (!missingArgument && eq && hit && hit->val == opt && hit->has_arg == no_argument) {
            std::fprintf(stderr, "%s: option '--%s' doesn't allow an argument\n", prog, hit->name);
            return;
        }
    }
    if (missingArgument)
        std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", prog, opt);
    else
        std::fprintf(stderr, "%s: invalid option -- '%c'\n", prog, opt);
}

// false: usage error
bool parse(int argc, char** argv, opts_t& o) {
    static const struct option longopts[] = {
        {"file", required_argument, nullptr, 'f'}, {"backup", no_argument, nullptr, 'b'},
        {"restore", no_argument, nullptr, 'r'},    {"debug", no_argument, nullptr, 'd'},
        {"version", no_argument, nullptr, 'v'},    {"ini", required_argument, nullptr, 'i'},
        {nullptr, 0, nullptr, 0}};
    optind = 0;  // full reinitialisation, so the parser can run more than once
    opterr = 0;  // the complaint is ours (complain)
    int c;
    // The leading ':' tells a missing argument (':') from an unknown option ('?').
    while ((c = getopt_long(argc, argv, ":f:i:brdv", longopts, nullptr)) != -1) {
        switch (c) {
        case 'f': o.file = optarg; break;
        case 'i': o.ini = optarg; break;
        case 'b': o.backup = true; break;
        case 'r': o.restore = true; break;
        case 'd': o.debug = true; break;
        case 'v': o.version = true; break;
        default:
            complain(argv[0], optind > 0 && optind <= argc ? argv[optind - 1] : nullptr, optopt, c == ':',
                     longopts);
            return false;
        }
    }
    for (int i = optind; i < argc; ++i) o.operands.emplace_back(argv[i]);
    return true;
}

int run(const opts_t& o) {
    int rc = load_ini_config(o.ini);
    if (rc == 2) {
        std::printf("Error: backup-restore-policy file is not found! retcode = %d \n", 3);
        return 3;
    }
    if (rc != 0) {
        std::printf("Error: loading backup-restore-policy failed! retcode = %d \n", rc);
        return o.backup ? 1 : 2;
    }
    if (o.backup) {
        std::vector<std::string> names;
        if (read_var_names(names, select_all_var_names) < 0) return 1;
        if (read_write_vars(o.file, names) != EFI_SUCCESS) return 1;
        std::printf("EFI variable information was successfully backuped.\n");
        return 0;
    }
    if (rst_from_img(o.file) != EFI_SUCCESS) return 2;
    std::printf("EFI variable information was successfully restored.\n");
    return 0;
}

}  // namespace

int nvkeeper_main(int argc, char** argv) {
    opts_t o;
    int status;
    if (!parse(argc, argv, o) || (o.backup && o.restore) ||
        ((o.backup || o.restore) && (!o.file || !o.ini))) {
        usage();
        status = 1;
    } else if (!o.backup && !o.restore) {
        if (o.version) {
            std::printf("version %s\n", NVKEEPER_VERSION);
            status = 0;
        } else {
            usage();
            status = 1;
        }
    } else if (o.version) {
        std::printf("version %s\n", NVKEEPER_VERSION);
        status = 0;
    } else {
        g_debug = o.debug;
        status = run(o);
        free_config_list(&ini_config);
    }
    std::fflush(stdout);
    return status;
}

}  // namespace nvk
