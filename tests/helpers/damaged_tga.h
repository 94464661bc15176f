// Targa files the library's loader must never see, one per kind of damage, each with what the
// check says of it; and good files of every type and depth the loader reads. Built from a small
// picture, so the same cases serve the check's table, the game end to end and the corpus run.
#ifndef CHARGE_TEST_DAMAGED_TGA_H
#define CHARGE_TEST_DAMAGED_TGA_H

#include <string>
#include <vector>

#include "tga_writer.h"

struct TgaCase {
    std::string name;
    Bytes bytes;
    std::string said; // part of the check's reason; empty for a good file
    bool gameFillsIt = false; // refused as it is, but the game mends it (fills its colour map up,
                              // makes its grey and alpha true colour) and plays it
};

// An 8 x 4 picture with runs and changes in every row, at DEPTH bits.
inline TgaPicture samplePicture(int depth) {
    TgaPicture p;
    p.width = 8;
    p.height = 4;
    p.depth = depth;
    const int bpp = pixelBytes(depth);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int shade = x < 3 ? 40 : 40 + 25 * (x + y);
            for (int b = 0; b < bpp; ++b) {
                p.pixels.push_back(static_cast<std::uint8_t>(shade + 60 * b));
            }
        }
    }
    return p;
}

inline void setWord(Bytes& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::vector<TgaCase> damagedTgas() {
    const TgaPicture picture = samplePicture(24);
    const Bytes raw = encodeTga(picture, false, false);
    const Bytes packed = encodeTga(picture, true, true);
    std::vector<TgaCase> cases;

    // Row 0 (top-down) starts with a run of 3 pixels: make it 9, then 128, in a row of 8.
    Bytes pastRow = packed;
    pastRow[18] = 0x80 | 8;
    cases.push_back({"rle_packet_past_its_row", pastRow, "runs past the end of its row (row 0)"});
    Bytes farPast = packed;
    farPast[18] = 0xFF;
    cases.push_back({"rle_packet_of_128_in_a_row_of_8", farPast, "runs past the end of its row"});
    // The last row as a raw packet of 7 and a run of 2: 9 pixels, past the end of the picture.
    Bytes pastLast(packed.begin(), packed.begin() + 18);
    for (int y = 0; y < 3; ++y) {
        packRow(picture.pixels.data() + y * 8 * 3, 8, 3, pastLast);
    }
    const auto lastRow = picture.pixels.begin() + 3 * 8 * 3;
    pastLast.push_back(6);
    pastLast.insert(pastLast.end(), lastRow, lastRow + 7 * 3);
    pastLast.push_back(0x80 | 1);
    pastLast.insert(pastLast.end(), {9, 9, 9});
    cases.push_back({"rle_packet_past_the_last_row", pastLast, "runs past the end of its row (row 3)"});
    cases.push_back({"raw_data_ends_early", Bytes(raw.begin(), raw.end() - 10), "pixel data ends before"});
    cases.push_back({"rle_data_ends_early", Bytes(packed.begin(), packed.end() - 4), "ends before the picture does"});

    TgaPicture mapped = colourMapped(picture);
    Bytes bigMap = encodeTga(mapped, false, false);
    setWord(bigMap, 5, 300);
    bigMap.insert(bigMap.begin() + 18 + 256 * 3, 44 * 3, 0);
    cases.push_back({"colour_map_of_300", bigMap, "a colour map of 300 entries, more than 256"});
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(64, 0);
    cases.push_back({"a_png_named_tga", png, "a PNG picture, not a Targa one"});
    Bytes smallMap = encodeTga(mapped, false, false);
    setWord(smallMap, 5, 16);
    smallMap.erase(smallMap.begin() + 18 + 16 * 3, smallMap.begin() + 18 + 256 * 3);
    cases.push_back({"colour_map_of_16", smallMap, "a colour map of 16 entries, not all 256", true});

    Bytes overflow = encodeTga(samplePicture(32), false, false);
    setWord(overflow, 12, 65535);
    setWord(overflow, 14, 16385);
    cases.push_back({"size_overflows_int", overflow, "65535 x 16385 pixels, more than 1024 x 1024"});
    Bytes tooWide = raw;
    setWord(tooWide, 12, 1025);
    cases.push_back({"wider_than_the_bound", tooWide, "1025 x 4 pixels"});
    Bytes noWidth = raw;
    setWord(noWidth, 12, 0);
    cases.push_back({"zero_width", noWidth, "no pixels"});
    Bytes noHeight = packed;
    setWord(noHeight, 14, 0);
    cases.push_back({"zero_height", noHeight, "no pixels"});

    cases.push_back({"short_header", Bytes(raw.begin(), raw.begin() + 17), "shorter than a Targa header"});
    cases.push_back({"empty_file", Bytes(), "shorter than a Targa header"});
    Bytes eightBitColour = raw;
    eightBitColour[16] = 8;
    cases.push_back({"true_colour_at_8_bits", eightBitColour, "image type 2 at 8 bits"});
    Bytes unknownType = raw;
    unknownType[2] = 7;
    cases.push_back({"image_type_7", unknownType, "image type 7"});
    Bytes mappedTrueColour = encodeTga(mapped, false, false);
    mappedTrueColour[2] = 2;
    cases.push_back({"true_colour_with_a_colour_map", mappedTrueColour, "colour map type 1"});
    Bytes oddEntries = encodeTga(mapped, false, false);
    oddEntries[7] = 15;
    cases.push_back({"colour_map_entries_of_15_bits", oddEntries, "entries of 15 bits"});
    // As GIMP exports a greyscale picture with alpha: two bytes a pixel, grey then alpha.
    TgaPicture greyAlpha = greyscale(picture);
    greyAlpha.depth = 16;
    greyAlpha.alphaBits = 8;
    greyAlpha.pixels.clear();
    for (std::uint8_t grey : greyscale(picture).pixels) {
        greyAlpha.pixels.insert(greyAlpha.pixels.end(), {grey, static_cast<std::uint8_t>(grey > 100 ? 255 : 0)});
    }
    cases.push_back({"grey_with_alpha", encodeTga(greyAlpha, true, false), "a greyscale picture with alpha", true});
    return cases;
}

// Good files: every type and depth the loader reads, raw and packed, both row orders, with an ID.
inline std::vector<TgaCase> goodTgas() {
    std::vector<TgaCase> cases;
    const TgaPicture colour = samplePicture(24);
    TgaPicture alphaUnset = samplePicture(32);
    alphaUnset.alphaBits = 0;
    const TgaPicture kinds[] = {samplePicture(15), samplePicture(16), colour, samplePicture(32),
                                alphaUnset, colourMapped(colour), greyscale(colour)};
    for (const TgaPicture& p : kinds) {
        const std::string kind = p.type == 1 ? "mapped" : p.type == 3 ? "grey" : std::to_string(p.depth) + "_bit" +
                                 (p.alphaBits == 0 ? "_alpha_unset" : "");
        for (bool rle : {false, true}) {
            for (bool topDown : {false, true}) {
                cases.push_back({kind + (rle ? "_rle" : "_raw") + (topDown ? "_top_down" : "_bottom_up"),
                                 encodeTga(p, rle, topDown, topDown ? "an image ID" : ""), ""});
            }
        }
    }
    return cases;
}

#endif
