// libFuzzer target: bytes through the game's Targa check and, when it passes them, through the
// library's own loader, as the game loads its images (a short colour map filled up first).
#include <cstddef>
#include <cstdint>

#include "fuzz_target.h"
#include "tga_check.h"
#include "tga_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file(".tga");
    char why[160];
    TgaBytes bytes;
    if (file.checked()) {
        if (!tgaForLoader(data, size, bytes, why, sizeof why)) {
            destroy_bitmap(loadCheckedTga(bytes));
        }
        return 0;
    }
    destroy_bitmap(load_tga(file.write(data, size), nullptr));
    return 0;
}
