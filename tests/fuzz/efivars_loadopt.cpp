// nvkeeper's load options: arbitrary bytes as a load option's value, parsed
// and rendered the way the -d listings render them, into text buffers of
// several sizes.
#include "efivars/devpath.h"
#include "efivars/efichar.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nvk::raw_var_t rec{};
    nvk::set_var_name(&rec, "Boot0001");
    std::size_t n = size < sizeof rec.Data ? size : sizeof rec.Data;
    std::memcpy(rec.Data, data, n);
    // the last two bytes steer DataSize, at times past the Data area
    rec.DataSize = size > 8 ? (data[size - 1] & 1 ? size : size + data[size - 2] * 8u) : size;

    nvk::load_option_view v = nvk::parse_load_option(&rec);
    for (std::size_t cap : {std::size_t{1}, std::size_t{33}, nvk::PATH_TEXT_SIZE}) {
        // exactly cap bytes on the heap, so ASan sees any write past them
        std::vector<char> text(cap);
        std::size_t w = nvk::unparse_path(text.data(), cap, rec.Data + v.path_off, v.path_len);
        if (w >= cap || std::strlen(text.data()) != w) __builtin_trap();
        if (v.opt_len) nvk::unparse_raw_text(text.data() + w, cap - w, rec.Data + v.opt_off, v.opt_len);
    }
    // the walk must also keep to raw lengths that run past the record
    std::vector<std::uint8_t> exact(data, data + size);
    std::vector<char> text(nvk::PATH_TEXT_SIZE);
    nvk::unparse_path(text.data(), text.size(), exact.data(), exact.size());
    return 0;
}
