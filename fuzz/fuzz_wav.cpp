// libFuzzer target: bytes through the game's own WAV reader as a .wav, as the game loads its
// sounds; CHARGE_FUZZ_UNCHECKED=1 gives them to the library's load_sample instead.
#include <cstddef>
#include <cstdint>

#include "fuzz_target.h"
#include "wav_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file(".wav");
    const char* path = file.write(data, size);
    if (file.checked()) {
        char why[192];
        const char* convert = nullptr;
        SAMPLE* sound = nullptr;
        loadWavFile(path, &sound, &convert, why, sizeof why);
        destroy_sample(sound);
        return 0;
    }
    destroy_sample(load_sample(path));
    return 0;
}
