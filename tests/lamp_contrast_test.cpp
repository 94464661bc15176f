// The lamps as colour-blind players see them: lit against unlit must keep a contrast ratio of 4.5:1
// with normal vision and under each simulated dichromacy, and each lamp's outline 3:1 against the
// background where it is drawn. Relative luminance and contrast ratio as WCAG 2 defines them;
// dichromacies by the matrices of Machado, Oliveira and Fernandes (2009), severity 1.0, applied in
// linear RGB.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "game.h"
#include "tga_writer.h"
#include "wcag.h"

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

struct Vision {
    const char* name;
    Matrix matrix;
};

const Vision VISIONS[] = {
    {"normal vision", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {"protanopia", {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}}},
    {"deuteranopia", {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}}},
    {"tritanopia", {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}}},
};

// WCAG 2 relative luminance of an sRGB colour as seen with VISION.
double luminance(const std::uint8_t* bgr, const Vision& vision) {
    const double rgb[3] = {linearChannel(bgr[2] / 255.0), linearChannel(bgr[1] / 255.0), linearChannel(bgr[0] / 255.0)};
    double seen[3];
    for (int i = 0; i < 3; ++i) {
        seen[i] = std::clamp(vision.matrix[i][0] * rgb[0] + vision.matrix[i][1] * rgb[1] + vision.matrix[i][2] * rgb[2], 0.0, 1.0);
    }
    return 0.2126 * seen[0] + 0.7152 * seen[1] + 0.0722 * seen[2];
}

struct Sprite {
    TgaPicture picture;
    const std::uint8_t* at(int x, int y) const { return &picture.pixels[(y * picture.width + x) * 3]; }
    bool opaque(int x, int y) const {
        if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
            return false;
        }
        const std::uint8_t* p = at(x, y);
        return !(p[0] == 255 && p[1] == 0 && p[2] == 255); // magenta is the library's mask colour
    }
};

Sprite image(const char* name) {
    return {parseTrueColour(readFile(std::string(CHARGE_SOURCE_DIR) + "/data/images/" + name + ".tga"))};
}

double meanLuminance(const Sprite& lamp, const Vision& vision) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < lamp.picture.height; ++y) {
        for (int x = 0; x < lamp.picture.width; ++x) {
            if (lamp.opaque(x, y)) {
                sum += luminance(lamp.at(x, y), vision);
                ++count;
            }
        }
    }
    return count ? sum / count : 0;
}

std::string ratioText(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f:1", ratio);
    return text;
}

TEST(LampContrast, LitAndUnlitDifferByAtLeast4Point5ToOneForEveryVision) {
    const Sprite lit = image("green"), unlit = image("red");
    const Bytes readmeBytes = readFile(std::string(CHARGE_SOURCE_DIR) + "/README.md");
    const std::string readme(readmeBytes.begin(), readmeBytes.end());
    for (const Vision& vision : VISIONS) {
        const double ratio = contrastRatio(meanLuminance(lit, vision), meanLuminance(unlit, vision));
        std::printf("%s: %s\n", vision.name, ratioText(ratio).c_str());
        EXPECT_GE(ratio, 4.5) << vision.name;
        // The README reports what this measures.
        EXPECT_NE(readme.find(std::string(vision.name) + ": " + ratioText(ratio)), std::string::npos)
            << "README does not say " << vision.name << ": " << ratioText(ratio);
    }
}

TEST(LampContrast, EachOutlineStandsOutFromTheBackgroundWhereItIsDrawn) {
    const Sprite background = image("background");
    const Vision& normal = VISIONS[0];
    struct Place { int x, y; };
    std::vector<Place> places;
    for (const Lamp& lamp : LAMPS) {
        places.push_back({lamp.x, lamp.y});
    }
    places.push_back({LIGHT_X, LIGHT_Y});
    for (const char* name : {"green", "red"}) {
        const Sprite lamp = image(name);
        for (const Place& place : places) {
            // The outline: opaque pixels beside a transparent one; around it: those transparent
            // pixels, as the background shows them there.
            double outline = 0, around = 0;
            int outlineCount = 0, aroundCount = 0;
            for (int y = 0; y < lamp.picture.height; ++y) {
                for (int x = 0; x < lamp.picture.width; ++x) {
                    const bool edge = !lamp.opaque(x - 1, y) || !lamp.opaque(x + 1, y) ||
                                      !lamp.opaque(x, y - 1) || !lamp.opaque(x, y + 1);
                    const bool besideLamp = lamp.opaque(x - 1, y) || lamp.opaque(x + 1, y) ||
                                            lamp.opaque(x, y - 1) || lamp.opaque(x, y + 1);
                    const int bx = place.x + x, by = place.y + y;
                    const bool onScreen = bx < background.picture.width && by < background.picture.height;
                    if (lamp.opaque(x, y) && edge) {
                        outline += luminance(lamp.at(x, y), normal);
                        ++outlineCount;
                    } else if (!lamp.opaque(x, y) && besideLamp && onScreen) {
                        around += luminance(background.at(bx, by), normal);
                        ++aroundCount;
                    }
                }
            }
            ASSERT_GT(outlineCount, 0);
            ASSERT_GT(aroundCount, 0);
            EXPECT_GE(contrastRatio(outline / outlineCount, around / aroundCount), 3.0)
                << name << " at (" << place.x << ", " << place.y << ")";
        }
    }
}

} // namespace
