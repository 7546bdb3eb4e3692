// nvkeeper's image file: header and records loaded into the image lists,
// then listed as -d lists them (every load option rendered).
#include "efivars/image.h"
#include "efivars/state.h"
#include "efivars/store.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string img = qpxfuzz::workPath("nvram.img");
    qpxfuzz::putFile(img, data, size);
    nvk::g_debug = true;
    (void)nvk::load_img_vars(img.c_str());
    nvk::g_debug = false;
    nvk::free_run_state();
    qpxfuzz::clearWorkDir();
    return 0;
}
