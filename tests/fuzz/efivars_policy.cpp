// nvkeeper's backup-restore policy (an ini file): read into a list of its
// own and as the run's policy, then every decision taken from it.
#include "efivars/policy.h"
#include "efivars/store.h"
#include "fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string ini = qpxfuzz::workPath("policy.ini");
    qpxfuzz::putFile(ini, data, size);

    nvk::list_head own;
    nvk::list_init(&own);
    int rc = nvk::read_config(ini.c_str(), nvk::POLICY_SECTION, &own);
    if (rc < 0 || rc > 4) __builtin_trap();
    for (nvk::list_head* l = own.next; l != &own; l = l->next) {
        const auto* item = reinterpret_cast<const nvk::config_item_t*>(reinterpret_cast<const char*>(l) -
                                                                        offsetof(nvk::config_item_t, list));
        if (::strnlen(item->name, nvk::CONFIG_NAME_SIZE) >= nvk::CONFIG_NAME_SIZE) __builtin_trap();
    }
    nvk::free_config_list(&own);

    nvk::g_debug = true;   // the policy listing as -d prints it
    nvk::load_ini_config(ini.c_str());
    nvk::g_debug = false;
    for (const char* name : {"Boot0001", "BootOrder", "AltBoot0002", "AltBootOrder", "Driver0003", "DriverOrder",
                             "Key0000", "Timeout", "Lang", "Other", "", "Boot", "BootOrderX"}) {
        int d = nvk::can_be_rst_by_name(name);
        if (d < 0 || d > 3) __builtin_trap();
    }
    (void)nvk::can_be_rst_boot();
    (void)nvk::can_be_rst_alt_boot();
    (void)nvk::can_be_rst_driver();
    (void)nvk::select_other_var_names(nvk::DirItem{"Timeout-8be4df61-93ca-11d2-aa0d-00e098032b8c", false});
    nvk::free_config_list(&nvk::ini_config);
    nvk::list_init(&nvk::ini_config);
    qpxfuzz::clearWorkDir();
    return 0;
}
