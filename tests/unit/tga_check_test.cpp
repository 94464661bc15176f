// The Targa check against the library's own loader: damaged files refused with a reason, good
// files of every kind passed and loaded exactly as before, and every input that ever crashed a
// fuzz target run through the game's own path in a child process.
#include "tga_check.h"
#include "tga_load.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "damaged_tga.h"
#include "test_env.h"

namespace {

std::string problemOf(const Bytes& bytes) {
    char why[160];
    const char* problem = tgaProblem(bytes.data(), bytes.size(), why, sizeof why);
    return problem ? problem : "";
}

// Memory bitmaps need no screen; images are converted to 16 bits, as in the game.
void startLibrary() {
    static const bool started = [] {
        install_allegro(SYSTEM_NONE, &errno, std::atexit);
        set_color_depth(16);
        return true;
    }();
    (void)started;
}

// Loads through a file, as the game does; null when the loader refuses.
BITMAP* load(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    startLibrary();
    const std::string path = dir.path() + "/" + name + ".tga";
    writeFile(path, bytes);
    return load_tga(path.c_str(), nullptr);
}

// Pixels that differ between two bitmaps of the same size, or -1 when the sizes differ.
int differences(BITMAP* a, BITMAP* b) {
    if (a->w != b->w || a->h != b->h) {
        return -1;
    }
    int count = 0;
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            count += getpixel(a, x, y) != getpixel(b, x, y);
        }
    }
    return count;
}

TEST(TgaCheck, RefusesEachKindOfDamageAndSaysWhy) {
    for (const TgaCase& c : damagedTgas()) {
        const std::string problem = problemOf(c.bytes);
        EXPECT_NE(problem.find(c.said), std::string::npos) << c.name << ": \"" << problem << "\"";
    }
}

TEST(TgaCheck, PassesEveryKindTheLoaderReadsAndTheLoaderLoadsIt) {
    TempDir dir;
    for (const TgaCase& c : goodTgas()) {
        EXPECT_EQ(problemOf(c.bytes), "") << c.name;
        BITMAP* image = load(dir, c.name, c.bytes);
        EXPECT_TRUE(image && image->w == 8 && image->h == 4) << c.name;
        destroy_bitmap(image);
    }
}

TEST(TgaCheck, PacketsAndRowOrderDrawTheSamePictureAsRawBottomUp) {
    TempDir dir;
    const std::vector<TgaCase> good = goodTgas();
    for (std::size_t first = 0; first < good.size(); first += 4) {
        BITMAP* plain = load(dir, good[first].name, good[first].bytes);
        ASSERT_NE(plain, nullptr) << good[first].name;
        for (std::size_t other = first + 1; other < first + 4; ++other) {
            BITMAP* image = load(dir, good[other].name, good[other].bytes);
            EXPECT_TRUE(image && differences(plain, image) == 0) << good[other].name;
            destroy_bitmap(image);
        }
        destroy_bitmap(plain);
    }
}

// A colour map of only the entries the picture uses, as GIMP's indexed export and ImageMagick's
// palette type write it: the game fills the map up and draws what the full map draws.
TEST(TgaCheck, AShortColourMapIsFilledUpAndDrawsAsTheFullMapDoes) {
    TempDir dir;
    startLibrary();
    const TgaPicture full = colourMapped(samplePicture(24));
    const int used = *std::max_element(full.pixels.begin(), full.pixels.end()) + 1;
    for (int entries : {used, 41, 255}) {
        TgaPicture shortMap = full;
        shortMap.map.resize(static_cast<std::size_t>(entries) * 3);
        for (bool rle : {false, true}) {
            const std::string name = std::to_string(entries) + (rle ? "_entries_rle" : "_entries_raw");
            const Bytes given = encodeTga(shortMap, rle, rle, rle ? "an image ID" : "");
            ASSERT_EQ(given[5] | given[6] << 8, entries) << name;
            char why[160];
            TgaBytes bytes;
            EXPECT_EQ(tgaForLoader(given.data(), given.size(), bytes, why, sizeof why), nullptr) << name << ": " << why;
            BITMAP* padded = loadCheckedTga(bytes);
            BITMAP* reference = load(dir, name, encodeTga(full, rle, rle, rle ? "an image ID" : ""));
            ASSERT_NE(reference, nullptr) << name;
            EXPECT_TRUE(padded && differences(reference, padded) == 0) << name;
            destroy_bitmap(padded);
            destroy_bitmap(reference);
        }
    }
}

// Pixels unlike between a colour-mapped load and a true-colour one of the same picture: the loader
// takes a map's entries at 6 bits a channel (and ImageMagick's palette moves some colours by a
// level or two), so each channel may be one step of the 16-bit screen off (255 / 31 or 255 / 63,
// rounded up), but the transparent magenta must stay exactly that.
int unlikeMapped(BITMAP* truth, BITMAP* mapped) {
    if (truth->w != mapped->w || truth->h != mapped->h) {
        return -1;
    }
    const int mask = bitmap_mask_color(truth);
    int count = 0;
    for (int y = 0; y < truth->h; ++y) {
        for (int x = 0; x < truth->w; ++x) {
            const int a = getpixel(truth, x, y), b = getpixel(mapped, x, y);
            const bool off = std::abs(getr16(a) - getr16(b)) > 9 || std::abs(getg16(a) - getg16(b)) > 5 ||
                             std::abs(getb16(a) - getb16(b)) > 9;
            count += (a == mask) != (b == mask) || off;
        }
    }
    return count;
}

// The same, with files a real tool wrote: ImageMagick's palette type gives a map of only the
// colours a picture has. The lamps have fewer than 256, so their pictures must stay the same.
TEST(TgaCheck, ImageMagicksPaletteLampsLoadAsTheCommittedOnesDraw) {
    if (std::system("command -v convert >/dev/null") != 0) {
        GTEST_SKIP() << "no ImageMagick convert (tools/setup.sh test installs it)";
    }
    TempDir dir;
    startLibrary();
    for (const char* name : {"green", "red"}) {
        const std::string committed = std::string(CHARGE_SOURCE_DIR) + "/data/images/" + name + ".tga",
                          palette = dir.path() + "/" + name + ".tga";
        ASSERT_EQ(std::system(("convert " + committed + " -type Palette " + palette).c_str()), 0) << name;
        const Bytes written = readFile(palette);
        ASSERT_GE(written.size(), 18u);
        ASSERT_EQ(written[1], 1) << name << ": ImageMagick wrote no colour map";
        const unsigned entries = written[5] | written[6] << 8;
        EXPECT_LT(entries, 256u) << name << ": the map is full, which proves nothing here";
        char why[160];
        TgaBytes bytes;
        EXPECT_EQ(tgaFileForLoader(palette.c_str(), bytes, why, sizeof why), nullptr) << name << ": " << why;
        BITMAP* loaded = loadCheckedTga(bytes);
        BITMAP* reference = load_tga(committed.c_str(), nullptr);
        ASSERT_NE(reference, nullptr) << name;
        EXPECT_TRUE(loaded && unlikeMapped(reference, loaded) == 0) << name << ", a map of " << entries << " entries";
        destroy_bitmap(loaded);
        destroy_bitmap(reference);
    }
}

// ---- Transparency: magenta, alpha, and greyscale, which has none ----

// The game's path over bytes: checked, then loaded; null when refused, with the copy's transparency.
BITMAP* loadAsTheGameDoes(const Bytes& given, TgaTransparency* transparency = nullptr) {
    startLibrary();
    char why[160];
    TgaBytes bytes;
    if (tgaForLoader(given.data(), given.size(), bytes, why, sizeof why)) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    if (transparency) {
        *transparency = bytes.transparency;
    }
    return loadCheckedTga(bytes);
}

const std::uint8_t ALPHAS[] = {0, 60, 127, 128, 200, 255};
const int MAGENTA_PIXEL = 13;

// An 8 x 4 picture, rows from the top, in blue, green, red, alpha: alphas either side of half, and one
// opaque magenta pixel, which is transparent whatever the alpha says.
TgaPicture alphaPicture(bool alphaUnset = false) {
    TgaPicture p;
    p.width = 8;
    p.height = 4;
    p.depth = 32;
    for (int i = 0; i < 32; ++i) {
        const std::uint8_t alpha = alphaUnset ? 0 : ALPHAS[i % 6];
        if (i == MAGENTA_PIXEL) {
            p.pixels.insert(p.pixels.end(), {255, 0, 255, static_cast<std::uint8_t>(alphaUnset ? 0 : 255)});
        } else {
            p.pixels.insert(p.pixels.end(), {static_cast<std::uint8_t>(20 + 7 * i), static_cast<std::uint8_t>(200 - 5 * i),
                                             static_cast<std::uint8_t>(30 + 6 * i), alpha});
        }
    }
    return p;
}

// The same picture colour-mapped, its map of 32-bit entries holding the alpha, as GIMP exports an
// indexed picture with transparency; ENTRIES of them (the used ones first), the rest black.
TgaPicture mappedWithAlpha(const TgaPicture& p, int entries = 256) {
    TgaPicture out = eightBitLike(p, 1);
    out.mapBits = 32;
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
        out.pixels.push_back(static_cast<std::uint8_t>(i / 4));
        out.map.insert(out.map.end(), p.pixels.begin() + static_cast<long>(i), p.pixels.begin() + static_cast<long>(i) + 4);
    }
    out.map.resize(static_cast<std::size_t>(entries) * 4, 0);
    return out;
}

// Pixels of IMAGE that are not as PICTURE (alphaPicture) draws with the alpha MEANT or not: a
// transparent one must be the mask colour exactly, an opaque one its colour, at 6 bits a channel
// for a colour map (one step of the 16-bit screen).
int unlikeAlpha(BITMAP* image, const TgaPicture& picture, bool meant) {
    if (!image || image->w != 8 || image->h != 4) {
        return -1;
    }
    int count = 0;
    for (int i = 0; i < 32; ++i) {
        const std::uint8_t* bgra = picture.pixels.data() + 4 * i;
        const bool seeThrough = i == MAGENTA_PIXEL || (meant && bgra[3] < 128);
        const int drawn = getpixel(image, i % 8, i / 8);
        const bool off = std::abs(getr16(drawn) - bgra[2]) > 9 || std::abs(getg16(drawn) - bgra[1]) > 5 ||
                         std::abs(getb16(drawn) - bgra[0]) > 9;
        count += seeThrough ? drawn != bitmap_mask_color(image) : drawn == bitmap_mask_color(image) || off;
    }
    return count;
}

// Alpha below half is transparent where the file means its alpha: the descriptor's attribute bits
// say so, or a Targa 2.0 extension area's attributes type does over them. Without either, as writers
// that leave the alpha unset write, the picture draws opaque (magenta still transparent). A colour
// map's 32-bit entries mean their alpha when it is not the same in all of them.
TEST(TgaTransparency, AlphaBelowHalfIsTransparentWhereTheFileMeansIt) {
    const TgaPicture picture = alphaPicture(), unset = alphaPicture(true);
    TgaPicture noBits = picture;
    noBits.alphaBits = 0;
    TgaPicture unsetNoBits = unset;
    unsetNoBits.alphaBits = 0;
    const struct {
        const char* name;
        Bytes bytes;
        const TgaPicture& drawn;
        bool meant;
    } cases[] = {
        {"alpha_bits_8_raw_bottom_up", encodeTga(picture, false, false), picture, true},
        {"alpha_bits_8_rle_top_down", encodeTga(picture, true, true, "an image ID"), picture, true},
        {"alpha_unset_all_0_and_no_alpha_bits", encodeTga(unsetNoBits, false, false), unset, false},
        {"alpha_but_no_alpha_bits", encodeTga(noBits, true, false), picture, false},
        {"extension_area_says_alpha", withExtensionArea(encodeTga(noBits, false, true), 3), picture, true},
        {"extension_area_says_premultiplied", withExtensionArea(encodeTga(noBits, true, false), 4), picture, true},
        {"extension_area_says_no_alpha", withExtensionArea(encodeTga(picture, false, false), 0), picture, false},
        {"mapped_32_bit_entries", encodeTga(mappedWithAlpha(picture), false, false), picture, true},
        {"mapped_32_bit_entries_short_map_rle", encodeTga(mappedWithAlpha(picture, 32), true, true), picture, true},
        {"mapped_32_bit_entries_all_alpha_0", encodeTga(mappedWithAlpha(unset), true, false), unset, false},
        {"mapped_entries_extension_says_no_alpha", withExtensionArea(encodeTga(mappedWithAlpha(picture), false, false), 0),
         picture, false},
    };
    for (const auto& c : cases) {
        TgaTransparency transparency = TRANSPARENT_NOTHING;
        BITMAP* image = loadAsTheGameDoes(c.bytes, &transparency);
        EXPECT_EQ(unlikeAlpha(image, c.drawn, c.meant), 0) << c.name;
        EXPECT_EQ(transparency, c.meant ? TRANSPARENT_MAGENTA_AND_ALPHA : TRANSPARENT_MAGENTA) << c.name;
        destroy_bitmap(image);
    }
}

// A greyscale picture cannot hold magenta: the game takes it whole and says so (in assets.cpp). One
// with alpha, grey then alpha in two bytes a pixel as GIMP exports it, the loader does not read: the
// game makes it true colour, its pixels below half alpha transparent (when its alpha is meant).
TEST(TgaTransparency, GreyscaleIsDrawnWholeUnlessItCarriesAlpha) {
    const TgaPicture grey = greyscale(samplePicture(24));
    TgaPicture withAlpha = grey;
    withAlpha.depth = 16;
    withAlpha.alphaBits = 8;
    withAlpha.pixels.clear();
    for (int i = 0; i < 32; ++i) {
        withAlpha.pixels.insert(withAlpha.pixels.end(), {grey.pixels[static_cast<std::size_t>(i)], ALPHAS[i % 6]});
    }
    TgaPicture alphaUnset = withAlpha;
    alphaUnset.alphaBits = 0;
    const struct {
        const char* name;
        Bytes bytes;
        TgaTransparency transparency;
    } cases[] = {
        {"grey_raw", encodeTga(grey, false, false), TRANSPARENT_NOTHING},
        {"grey_rle_top_down", encodeTga(grey, true, true), TRANSPARENT_NOTHING},
        {"grey_with_alpha_raw", encodeTga(withAlpha, false, false, "an image ID"), TRANSPARENT_MAGENTA_AND_ALPHA},
        {"grey_with_alpha_rle_top_down", encodeTga(withAlpha, true, true), TRANSPARENT_MAGENTA_AND_ALPHA},
        {"grey_with_alpha_unset", encodeTga(alphaUnset, true, false), TRANSPARENT_NOTHING},
        {"grey_with_alpha_extension_says_alpha", withExtensionArea(encodeTga(alphaUnset, false, true), 3),
         TRANSPARENT_MAGENTA_AND_ALPHA},
    };
    for (const auto& c : cases) {
        TgaTransparency transparency = TRANSPARENT_MAGENTA;
        BITMAP* image = loadAsTheGameDoes(c.bytes, &transparency);
        EXPECT_EQ(transparency, c.transparency) << c.name;
        ASSERT_TRUE(image && image->w == 8 && image->h == 4) << c.name;
        int unlike = 0;
        for (int i = 0; i < 32; ++i) {
            const int drawn = getpixel(image, i % 8, i / 8);
            const int level = grey.pixels[static_cast<std::size_t>(i)];
            const bool seeThrough = c.transparency == TRANSPARENT_MAGENTA_AND_ALPHA && ALPHAS[i % 6] < 128;
            unlike += seeThrough ? drawn != bitmap_mask_color(image)
                                 : std::abs(getg16(drawn) - level) > 5 || std::abs(getr16(drawn) - level) > 9 ||
                                       std::abs(getb16(drawn) - level) > 9;
        }
        EXPECT_EQ(unlike, 0) << c.name;
        destroy_bitmap(image);
    }
}

// Mask pixels unlike between two loads of the same size, or -1; and colours more than a step of the
// 16-bit screen off where both are opaque.
int unlikeDrawn(BITMAP* truth, BITMAP* image) {
    return truth && image ? unlikeMapped(truth, image) : -1;
}

// Pixels transparent in one load and not in the other, or -1 when the sizes differ.
int unlikeMask(BITMAP* truth, BITMAP* image) {
    if (!truth || !image || truth->w != image->w || truth->h != image->h) {
        return -1;
    }
    int unlike = 0;
    for (int y = 0; y < image->h; ++y) {
        for (int x = 0; x < image->w; ++x) {
            unlike += (getpixel(image, x, y) == bitmap_mask_color(image)) != (getpixel(truth, x, y) == bitmap_mask_color(truth));
        }
    }
    return unlike;
}

// Runs COMMAND through sh; true when it exits with 0.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The committed lamps as an artist has them: a PNG whose magenta is transparent, then saved as a
// Targa by ImageMagick with alpha, as RLE too, and as greyscale. The alpha ones draw as the
// committed lamps do; the greyscale one draws whole. ImageMagick 6 reads and writes a Targa's rows
// in file order, keeping the order as an orientation: a PNG from a bottom-up Targa needs
// -auto-orient, and a Targa from a PNG -orient TopLeft, or the picture is upside down.
TEST(TgaTransparency, ImageMagicksAlphaLampsDrawAsTheCommittedOnes) {
    if (!run("command -v convert >/dev/null")) {
        GTEST_SKIP() << "no ImageMagick convert (tools/setup.sh test installs it)";
    }
    TempDir dir;
    startLibrary();
    for (const char* name : {"green", "red"}) {
        const std::string committed = std::string(CHARGE_SOURCE_DIR) + "/data/images/" + name + ".tga",
                          png = dir.path() + "/" + name + ".png", base = dir.path() + "/" + name;
        ASSERT_TRUE(run("convert " + committed + " -auto-orient -transparent magenta PNG32:" + png)) << name;
        BITMAP* reference = load_tga(committed.c_str(), nullptr);
        ASSERT_NE(reference, nullptr);
        const struct {
            const char* name;
            const char* options;
            TgaTransparency transparency;
        } saves[] = {{"true_colour_alpha", "-type TrueColorAlpha", TRANSPARENT_MAGENTA_AND_ALPHA},
                     {"true_colour_alpha_rle", "-type TrueColorAlpha -compress RLE", TRANSPARENT_MAGENTA_AND_ALPHA},
                     {"greyscale_alpha", "-type GrayscaleAlpha", TRANSPARENT_MAGENTA_AND_ALPHA},
                     {"greyscale", "-type Grayscale", TRANSPARENT_NOTHING},
                     {"greyscale_rle", "-type Grayscale -compress RLE", TRANSPARENT_NOTHING}};
        for (const auto& save : saves) {
            const std::string what = std::string(name) + " " + save.name, file = base + "-" + save.name + ".tga";
            ASSERT_TRUE(run("convert " + png + " -orient TopLeft " + save.options + " " + file)) << what;
            TgaTransparency transparency = TRANSPARENT_MAGENTA;
            BITMAP* image = loadAsTheGameDoes(readFile(file), &transparency);
            EXPECT_EQ(transparency, save.transparency) << what;
            ASSERT_NE(image, nullptr) << what;
            if (save.transparency == TRANSPARENT_NOTHING) {
                int masked = 0;
                for (int y = 0; y < image->h; ++y) {
                    for (int x = 0; x < image->w; ++x) {
                        masked += getpixel(image, x, y) == bitmap_mask_color(image);
                    }
                }
                EXPECT_EQ(masked, 0) << what;
            } else if (std::string(save.name).find("grey") != std::string::npos) {
                EXPECT_EQ(unlikeMask(reference, image), 0) << what << ": transparent pixels unlike the committed lamp's";
            } else {
                EXPECT_EQ(differences(reference, image), 0) << what;
            }
            destroy_bitmap(image);
        }
        destroy_bitmap(reference);
    }
}

// The same with GIMP's own exports, through its batch mode (its Targa plug-in opens a display, so
// under a private Xvfb): RGB with alpha, raw and RLE from the top, indexed with transparency, whose
// 32-bit map entries hold the alpha, and greyscale with alpha, which the loader cannot read as it
// is, are transparent where the committed lamps are; greyscale draws whole.
TEST(TgaTransparency, GimpsAlphaLampsDrawAsTheCommittedOnes) {
    if (!run("command -v gimp-console >/dev/null && command -v convert >/dev/null")) {
        GTEST_SKIP() << "no GIMP or ImageMagick (tools/setup.sh test installs them)";
    }
    TempDir dir;
    VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    const struct {
        const char* name;
        const char* steps; // Script-Fu on image and drawable before the export
        int rle, origin;
        bool grey; // greyscale with alpha, which the loader does not read as it is
        TgaTransparency transparency;
    } exports[] = {
        {"rgba", "", 0, 0, false, TRANSPARENT_MAGENTA_AND_ALPHA},
        {"rgba_rle_top_left", "", 1, 1, false, TRANSPARENT_MAGENTA_AND_ALPHA},
        {"indexed", "(gimp-image-convert-indexed image 0 0 255 FALSE FALSE \"\")", 1, 0, false,
         TRANSPARENT_MAGENTA_AND_ALPHA},
        {"grey", "(gimp-image-flatten image) (gimp-image-convert-grayscale image)", 0, 0, false, TRANSPARENT_NOTHING},
        {"grey_alpha", "(gimp-image-convert-grayscale image)", 1, 0, true, TRANSPARENT_MAGENTA_AND_ALPHA},
    };
    // One batch for both lamps: GIMP takes seconds to start.
    std::string batch;
    for (const char* name : {"green", "red"}) {
        const std::string committed = std::string(CHARGE_SOURCE_DIR) + "/data/images/" + name + ".tga",
                          png = dir.path() + "/" + name + ".png";
        ASSERT_TRUE(run("convert " + committed + " -auto-orient -transparent magenta PNG32:" + png)) << name;
        for (const auto& e : exports) {
            const std::string out = dir.path() + "/" + name + "-" + e.name + ".tga";
            batch += std::string(" -b '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"") + png + "\" \"" + png + "\")))) " +
                     e.steps + " (let ((drawable (car (gimp-image-get-active-layer image)))) (file-tga-save "
                     "RUN-NONINTERACTIVE image drawable \"" + out + "\" \"" + out + "\" " + std::to_string(e.rle) +
                     " " + std::to_string(e.origin) + ")))'";
        }
    }
    const std::string log = dir.path() + "/gimp.log";
    ASSERT_TRUE(run("HOME=" + dir.path() + " gimp-console -i -d -f" + batch + " -b '(gimp-quit 0)' >" + log + " 2>&1"))
        << readText(log);
    startLibrary();
    for (const char* name : {"green", "red"}) {
        const std::string committed = std::string(CHARGE_SOURCE_DIR) + "/data/images/" + name + ".tga";
        BITMAP* reference = load_tga(committed.c_str(), nullptr);
        ASSERT_NE(reference, nullptr);
        for (const auto& e : exports) {
            const std::string what = std::string(name) + " " + e.name;
            const Bytes file = readFile(dir.path() + "/" + name + "-" + e.name + ".tga");
            ASSERT_GE(file.size(), 18u) << what << ": GIMP wrote nothing; " << readText(log);
            if (e.grey) {
                EXPECT_NE(problemOf(file).find("a greyscale picture with alpha"), std::string::npos) << what;
            }
            TgaTransparency transparency = TRANSPARENT_MAGENTA;
            BITMAP* image = loadAsTheGameDoes(file, &transparency);
            EXPECT_EQ(transparency, e.transparency) << what;
            if (e.transparency == TRANSPARENT_NOTHING) {
                EXPECT_TRUE(image && image->w == reference->w && image->h == reference->h) << what;
            } else if (e.grey) {
                EXPECT_EQ(unlikeMask(reference, image), 0) << what;
            } else {
                EXPECT_EQ(unlikeDrawn(reference, image), 0) << what;
            }
            destroy_bitmap(image);
        }
        destroy_bitmap(reference);
    }
}

TEST(TgaCheck, CommittedImagesPassAndTheirRunLengthVersionsDrawTheSame) {
    TempDir dir;
    for (const char* name : {"background", "green", "red"}) {
        const std::string path = std::string(CHARGE_SOURCE_DIR) + "/data/images/" + name + ".tga";
        char why[160];
        EXPECT_EQ(tgaFileProblem(path.c_str(), why, sizeof why), nullptr) << name << ": " << why;
        const TgaPicture picture = parseTrueColour(readFile(path));
        startLibrary();
        BITMAP* committed = load_tga(path.c_str(), nullptr);
        ASSERT_NE(committed, nullptr) << name;
        for (bool topDown : {false, true}) {
            const Bytes packed = encodeTga(picture, true, topDown, topDown ? "charge" : "");
            EXPECT_EQ(problemOf(packed), "") << name;
            BITMAP* image = load(dir, name, packed);
            EXPECT_TRUE(image && differences(committed, image) == 0) << name << (topDown ? " top-down" : "");
            destroy_bitmap(image);
        }
        destroy_bitmap(committed);
    }
}

TEST(TgaCheck, AFileThatCannotBeOpenedIsRefused) {
    char why[160];
    const char* problem = tgaFileProblem("/nonexistent/charge.tga", why, sizeof why);
    ASSERT_NE(problem, nullptr);
    EXPECT_NE(std::string(problem).find("cannot be opened"), std::string::npos) << problem;
}

// ---- The game's own path over the regression corpus, one child process per file ----

enum Outcome { LOADED = 0, REFUSED = 3, NOT_LOADED = 4 };

// What the game does with one image file: check it, and load it only when the check passed.
int gamePath(const std::string& path) {
    startLibrary();
    char why[160];
    if (tgaFileProblem(path.c_str(), why, sizeof why)) {
        return REFUSED;
    }
    BITMAP* image = load_tga(path.c_str(), nullptr);
    destroy_bitmap(image);
    return image ? LOADED : NOT_LOADED;
}

// The child's wait status, or nothing when it hangs.
std::optional<int> inChild(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(gamePath(path));
    }
    int status = 0;
    if (eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::milliseconds(10000))) {
        return status;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

struct CorpusFile {
    const char* name;
    Outcome outcome;
};

// Inputs that crashed the library's loader in fuzzing, and files ImageMagick wrote
// (convert x.tga -compress RLE y.tga).
const CorpusFile CORPUS[] = {
    {"colour-map-cut-short-memset-past-row.tga", REFUSED},
    {"colour-map-of-31-read-past-palette-tables.tga", REFUSED},
    {"colour-map-of-5888-overruns-stack.tga", REFUSED},
    {"colour-map-over-256-overruns-palette.tga", REFUSED},
    {"huge-picture-runs-out-of-memory.tga", REFUSED},
    {"rle-overruns-rows-of-a-huge-picture.tga", REFUSED},
    {"short-header-reads-65535-map-entries.tga", REFUSED},
    {"tiny-colour-map-reads-past-palette-tables.tga", REFUSED},
    {"mapped-rle-raw-packet-past-last-row.tga", REFUSED},
    {"rle-24-raw-packet-past-last-row.tga", REFUSED},
    {"rle-24-run-packet-past-last-row.tga", REFUSED},
    {"imagemagick-rle-24.tga", LOADED},
    {"imagemagick-rle-grey.tga", LOADED},
};

TEST(TgaCorpus, EachFileIsRefusedOrLoadedAsTheTableSaysWithoutASignalOrAHang) {
    const std::string dir = std::string(CHARGE_SOURCE_DIR) + "/fuzz/corpus/tga/";
    std::size_t listed = 0;
    for (const CorpusFile& file : CORPUS) {
        const std::optional<int> status = inChild(dir + file.name);
        ASSERT_TRUE(status.has_value()) << file.name << " hangs";
        EXPECT_TRUE(WIFEXITED(*status)) << file.name << ": signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), file.outcome) << file.name;
        ++listed;
    }
    std::size_t present = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        present += entry.path().extension() == ".tga";
    }
    EXPECT_EQ(listed, present) << "every file in fuzz/corpus/tga/ has a row in its table";
}

// Reading anything but a regular file could wait for ever (a FIFO with no writer, a device) or fail
// (a directory): each is refused at once, saying what it is.
TEST(TgaCheck, AnythingButARegularFileIsRefusedWithoutWaiting) {
    TempDir dir;
    const std::string fifo = dir.path() + "/fifo.tga", folder = dir.path() + "/folder.tga";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        const char* name;
        std::string path;
        const char* says;
    } cases[] = {{"fifo", fifo, "is a FIFO, not a picture"},
                 {"directory", folder, "is a directory, not a picture"},
                 {"device", "/dev/zero", "is a device, not a picture"}};
    for (const auto& c : cases) {
        const std::optional<int> status = inChild(c.path);
        ASSERT_TRUE(status.has_value()) << c.name << " hangs";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == REFUSED) << c.name;
        char why[160];
        const char* problem = tgaFileProblem(c.path.c_str(), why, sizeof why);
        EXPECT_STREQ(problem, c.says) << c.name;
    }
}

TEST(TgaCorpus, EachKindOfDamageIsRefusedInAChildProcess) {
    TempDir dir;
    for (const TgaCase& c : damagedTgas()) {
        const std::string path = dir.path() + "/" + c.name + ".tga";
        writeFile(path, c.bytes);
        const std::optional<int> status = inChild(path);
        ASSERT_TRUE(status.has_value()) << c.name << " hangs";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == REFUSED) << c.name;
    }
}

} // namespace
