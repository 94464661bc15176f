// libFuzzer target: bytes through the game's Targa check and, when it passes them, through the
// library's own load_tga, as the game loads its images.
#include <cstddef>
#include <cstdint>

#include "fuzz_target.h"
#include "tga_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file(".tga");
    char why[160];
    if (file.checked() && tgaProblem(data, size, why, sizeof why)) {
        return 0;
    }
    destroy_bitmap(load_tga(file.write(data, size), nullptr));
    return 0;
}
