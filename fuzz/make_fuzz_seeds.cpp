// The fuzz targets' seeds, from the game's own assets: each image as it is, run-length encoded,
// top-down, colour-mapped and greyscale (raw and packed), and each sound as it is.
// Usage: make_fuzz_seeds DATA_DIR OUT_DIR   (writes OUT_DIR/tga and OUT_DIR/wav)
#include <filesystem>
#include <iostream>

#include "tga_writer.h"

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
    }
    for (const char* name : {"change", "fanfare"}) {
        fs::copy_file(data / "sounds" / (std::string(name) + ".wav"), out / "wav" / (std::string(name) + ".wav"),
                      fs::copy_options::overwrite_existing);
    }
    return 0;
}
