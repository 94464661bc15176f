// libFuzzer target: bytes through the library's own load_sample as a .wav, as the game loads its
// sounds.
#include <cstddef>
#include <cstdint>

#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file(".wav");
    destroy_sample(load_sample(file.write(data, size)));
    return 0;
}
