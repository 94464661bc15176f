// Reads a binary PPM (P6, 8 bits a channel), as QEMU's screendump writes it, into any IMAGE with
// width, height and rgb (red, green, blue rows from the top).
#ifndef CHARGE_TESTS_PPM_H
#define CHARGE_TESTS_PPM_H

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

template <class Image>
std::optional<Image> readPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Image image;
    int maximum = 0;
    if (!(in >> magic >> image.width >> image.height >> maximum) || magic != "P6" || maximum != 255) {
        return std::nullopt;
    }
    in.get();
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    if (!in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()))) {
        return std::nullopt;
    }
    return image;
}

#endif
