// Writes Targa files for the tests and the fuzz seeds: uncompressed or run-length encoded (one
// scanline at a time, as editors and ImageMagick do), true-colour, greyscale or colour-mapped.
#ifndef CHARGE_TEST_TGA_WRITER_H
#define CHARGE_TEST_TGA_WRITER_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct TgaPicture {
    int width = 0;
    int height = 0;
    int type = 2;            // 1 colour-mapped, 2 true-colour, 3 greyscale
    int depth = 24;          // bits per pixel
    Bytes pixels;            // rows from the top, depth / 8 bytes a pixel (16 and 15: two)
    Bytes map;               // colour-mapped: entries of mapBits, blue green red (alpha)
    int mapBits = 24;
    int alphaBits = -1;      // the descriptor's attribute bits; -1: 8 at 32 bits, else 0
};

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline int pixelBytes(int depth) { return (depth + 7) / 8; }

// An uncompressed true-colour file as the asset generator writes them (bottom-up or top-down).
inline TgaPicture parseTrueColour(const Bytes& file) {
    TgaPicture p;
    p.width = file[12] | file[13] << 8;
    p.height = file[14] | file[15] << 8;
    p.depth = file[16];
    const int bpp = pixelBytes(p.depth);
    const bool topDown = file[17] & 0x20;
    const std::size_t start = 18 + file[0];
    const std::size_t row = static_cast<std::size_t>(p.width) * bpp;
    for (int y = 0; y < p.height; ++y) {
        const int fileRow = topDown ? y : p.height - 1 - y;
        const auto from = file.begin() + static_cast<std::ptrdiff_t>(start + fileRow * row);
        p.pixels.insert(p.pixels.end(), from, from + static_cast<std::ptrdiff_t>(row));
    }
    return p;
}

// An empty 8-bit picture of P's size, to be filled one byte a pixel.
inline TgaPicture eightBitLike(const TgaPicture& p, int type) {
    TgaPicture out;
    out.width = p.width;
    out.height = p.height;
    out.type = type;
    out.depth = 8;
    return out;
}

// The same picture with a full 256-entry colour map (colours beyond 256 folded to 3-3-2).
inline TgaPicture colourMapped(const TgaPicture& p) {
    TgaPicture out = eightBitLike(p, 1);
    const int bpp = pixelBytes(p.depth);
    auto colour = [&](std::size_t i, std::uint32_t mask) -> std::uint32_t {
        return (p.pixels[i] | p.pixels[i + 1] << 8 | p.pixels[i + 2] << 16) & mask;
    };
    std::map<std::uint32_t, int> index;
    std::uint32_t mask = 0xFFFFFF;
    for (int pass = 0; pass < 2; ++pass) {
        index.clear();
        for (std::size_t i = 0; i < p.pixels.size(); i += bpp) {
            index.emplace(colour(i, mask), 0);
        }
        if (index.size() <= 256) {
            break;
        }
        mask = 0xC0E0E0;
    }
    auto key = [&](std::size_t i) { return colour(i, mask); };
    int n = 0;
    for (auto& [entry, slot] : index) {
        slot = n++;
        out.map.push_back(entry & 0xFF);
        out.map.push_back(entry >> 8 & 0xFF);
        out.map.push_back(entry >> 16 & 0xFF);
    }
    out.map.resize(256 * 3, 0);
    for (std::size_t i = 0; i < p.pixels.size(); i += bpp) {
        out.pixels.push_back(static_cast<std::uint8_t>(index[key(i)]));
    }
    return out;
}

// The same picture in 8-bit greys.
inline TgaPicture greyscale(const TgaPicture& p) {
    TgaPicture out = eightBitLike(p, 3);
    const int bpp = pixelBytes(p.depth);
    for (std::size_t i = 0; i < p.pixels.size(); i += bpp) {
        out.pixels.push_back(static_cast<std::uint8_t>((p.pixels[i] + p.pixels[i + 1] + p.pixels[i + 2]) / 3));
    }
    return out;
}

// Encodes one scanline in run-length packets of at most 128 pixels.
inline void packRow(const std::uint8_t* row, int width, int bpp, Bytes& out) {
    auto same = [&](int a, int b) { return std::memcmp(row + a * bpp, row + b * bpp, bpp) == 0; };
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 128 && same(x, x + run)) {
            ++run;
        }
        if (run > 1) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), row + x * bpp, row + (x + 1) * bpp);
            x += run;
            continue;
        }
        int raw = 1;
        while (x + raw < width && raw < 128 && !(x + raw + 1 < width && same(x + raw, x + raw + 1))) {
            ++raw;
        }
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        out.insert(out.end(), row + x * bpp, row + (x + raw) * bpp);
        x += raw;
    }
}

inline Bytes encodeTga(const TgaPicture& p, bool rle, bool topDown, const std::string& id = "") {
    const int bpp = pixelBytes(p.depth);
    const int entries = static_cast<int>(p.map.size() / (p.mapBits / 8));
    const int alphaBits = p.alphaBits >= 0 ? p.alphaBits : p.depth == 32 ? 8 : 0;
    Bytes out = {static_cast<std::uint8_t>(id.size()), static_cast<std::uint8_t>(p.type == 1),
                 static_cast<std::uint8_t>(p.type | (rle ? 8 : 0)), 0, 0,
                 static_cast<std::uint8_t>(entries & 0xFF), static_cast<std::uint8_t>(entries >> 8),
                 static_cast<std::uint8_t>(p.type == 1 ? p.mapBits : 0), 0, 0, 0, 0,
                 static_cast<std::uint8_t>(p.width & 0xFF), static_cast<std::uint8_t>(p.width >> 8),
                 static_cast<std::uint8_t>(p.height & 0xFF), static_cast<std::uint8_t>(p.height >> 8),
                 static_cast<std::uint8_t>(p.depth),
                 static_cast<std::uint8_t>((topDown ? 0x20 : 0) | alphaBits)};
    out.reserve(out.size() + id.size() + p.map.size() + p.pixels.size() * 2);
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), p.map.begin(), p.map.end());
    for (int y = 0; y < p.height; ++y) {
        const int shown = topDown ? y : p.height - 1 - y;
        const std::uint8_t* row = p.pixels.data() + static_cast<std::size_t>(shown) * p.width * bpp;
        if (rle) {
            packRow(row, p.width, bpp, out);
        } else {
            out.insert(out.end(), row, row + p.width * bpp);
        }
    }
    return out;
}

// FILE with a Targa 2.0 extension area whose attributes type is TYPE (0 none, 3 alpha, 4
// pre-multiplied alpha) and the footer that points at it, as Paint Shop Pro and Photoshop write.
inline Bytes withExtensionArea(Bytes file, int type) {
    const std::size_t at = file.size();
    file.resize(at + 495, 0);
    file[at] = 495 & 0xFF;
    file[at + 1] = 495 >> 8;
    file[at + 494] = static_cast<std::uint8_t>(type);
    for (int i = 0; i < 4; ++i) {
        file.push_back(static_cast<std::uint8_t>(at >> (8 * i)));
    }
    file.insert(file.end(), 4, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    file.insert(file.end(), signature, signature + sizeof signature);
    return file;
}

#endif
