// The fuzz targets' seeds, from the game's own assets: each image as it is, run-length encoded,
// top-down, colour-mapped, greyscale (raw and packed), and with alpha in colour and in grey; each
// sound as it is, and the start of it in every format the game's reader takes (within the fuzzer's
// 8 KiB inputs).
// Usage: make_fuzz_seeds DATA_DIR OUT_DIR   (writes OUT_DIR/tga and OUT_DIR/wav)
#include <filesystem>
#include <iostream>

#include "tga_writer.h"
#include "wav_writer.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_fuzz_seeds DATA_DIR OUT_DIR\n";
        return 2;
    }
    const fs::path data = argv[1], out = argv[2];
    fs::create_directories(out / "tga");
    fs::create_directories(out / "wav");
    for (const char* name : {"background", "green", "red"}) {
        const Bytes file = readFile((data / "images" / (std::string(name) + ".tga")).string());
        const TgaPicture picture = parseTrueColour(file);
        const fs::path base = out / "tga" / name;
        writeFile(base.string() + ".tga", file);
        writeFile(base.string() + "-rle.tga", encodeTga(picture, true, false));
        writeFile(base.string() + "-rle-top-down-id.tga", encodeTga(picture, true, true, "charge"));
        writeFile(base.string() + "-mapped.tga", encodeTga(colourMapped(picture), false, false));
        writeFile(base.string() + "-mapped-rle.tga", encodeTga(colourMapped(picture), true, false));
        writeFile(base.string() + "-grey-rle.tga", encodeTga(greyscale(picture), true, true));
        // With alpha, as GIMP and ImageMagick save transparency: magenta's pixels alpha 0.
        TgaPicture alpha = picture, greyAlpha = greyscale(picture);
        alpha.depth = 32;
        alpha.pixels.clear();
        greyAlpha.depth = 16;
        greyAlpha.alphaBits = 8;
        greyAlpha.pixels.clear();
        for (std::size_t i = 0; i + 2 < picture.pixels.size(); i += 3) {
            const bool magenta = picture.pixels[i] == 255 && picture.pixels[i + 1] == 0 && picture.pixels[i + 2] == 255;
            const std::uint8_t a = magenta ? 0 : 255;
            alpha.pixels.insert(alpha.pixels.end(), {picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2], a});
            greyAlpha.pixels.insert(greyAlpha.pixels.end(), {picture.pixels[i + 1], a});
        }
        writeFile(base.string() + "-alpha-rle.tga", encodeTga(alpha, true, false));
        writeFile(base.string() + "-grey-alpha-rle.tga", encodeTga(greyAlpha, true, true));
    }
    for (const char* name : {"change", "fanfare"}) {
        const fs::path sound = data / "sounds" / (std::string(name) + ".wav");
        fs::copy_file(sound, out / "wav" / (std::string(name) + ".wav"), fs::copy_options::overwrite_existing);
        // The game's own sounds are plain 16-bit mono: their data follows a 44-byte header.
        const Bytes file = readFile(sound.string());
        std::vector<std::int16_t> start;
        for (std::size_t at = 44; at + 1 < file.size() && start.size() < 800; at += 2) {
            start.push_back(static_cast<std::int16_t>(file[at] | file[at + 1] << 8));
        }
        struct Variant {
            const char* name;
            int tag, bits, channels, rate;
            bool extensible;
        };
        const Variant variants[] = {{"pcm-8", WAV_PCM, 8, 1, 8000, false},
                                    {"pcm-24-stereo", WAV_PCM, 24, 2, 96000, false},
                                    {"pcm-32", WAV_PCM, 32, 1, 48000, false},
                                    {"float", WAV_FLOAT, 32, 1, 44100, false},
                                    {"extensible-16-stereo", WAV_PCM, 16, 2, 22050, true},
                                    {"extensible-24", WAV_PCM, 24, 1, 48000, true},
                                    {"extensible-float-stereo", WAV_FLOAT, 32, 2, 48000, true}};
        for (const Variant& v : variants) {
            WavLayout layout;
            layout.tag = v.tag;
            layout.bits = v.bits;
            layout.channels = v.channels;
            layout.rate = v.rate;
            layout.extensible = v.extensible;
            writeFile((out / "wav" / (std::string(name) + "-" + v.name + ".wav")).string(), encodeWav(start, layout));
        }
        WavLayout plain;
        writeFile((out / "wav" / (std::string(name) + "-odd-list-chunk.wav")).string(),
                  encodeWav(start, plain, {{"LIST", {'I', 'N', 'F', 'O', 'x'}}}));
        writeFile((out / "wav" / (std::string(name) + "-data-first.wav")).string(), encodeWav(start, plain, {}, true));
    }
    return 0;
}
