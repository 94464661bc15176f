// The lamps as colour-blind players see them: lit against unlit must keep a contrast ratio of 4.5:1
// with normal vision and under each simulated dichromacy, and each lamp's outline 3:1 against the
// background where it is drawn (wcag.h has the measure).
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

// WCAG 2 relative luminance of a pixel of the art (blue, green, red) as seen with VISION.
double luminance(const std::uint8_t* bgr, const Vision& vision) { return ::luminance(bgr[2], bgr[1], bgr[0], vision); }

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
    const Bytes pageBytes = readFile(std::string(CHARGE_SOURCE_DIR) + "/docs/accessibility.md");
    const std::string page(pageBytes.begin(), pageBytes.end());
    for (const Vision& vision : VISIONS) {
        const double ratio = contrastRatio(meanLuminance(lit, vision), meanLuminance(unlit, vision));
        std::printf("%s: %s\n", vision.name, ratioText(ratio).c_str());
        EXPECT_GE(ratio, 4.5) << vision.name;
        // The accessibility page reports what this measures.
        EXPECT_NE(page.find(std::string(vision.name) + ": " + ratioText(ratio)), std::string::npos)
            << "docs/accessibility.md does not say " << vision.name << ": " << ratioText(ratio);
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
