// Relative luminance and contrast ratio as WCAG 2 defines them, as seen with normal vision and with
// each dichromacy: simulated by the matrices of Machado, Oliveira and Fernandes (2009), severity
// 1.0, applied in linear RGB.
#ifndef CHARGE_TEST_WCAG_H
#define CHARGE_TEST_WCAG_H

#include <algorithm>
#include <array>
#include <cmath>

// An sRGB channel from 0 to 1, made linear.
inline double linearChannel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

inline double contrastRatio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

struct Vision {
    const char* name;
    std::array<std::array<double, 3>, 3> matrix;
};

inline const Vision VISIONS[] = {
    {"normal vision", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {"protanopia", {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}}},
    {"deuteranopia", {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}}},
    {"tritanopia", {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}}},
};

// WCAG 2 relative luminance of an sRGB colour (channels 0 to 255) as seen with VISION.
inline double luminance(int red, int green, int blue, const Vision& vision) {
    const double rgb[3] = {linearChannel(red / 255.0), linearChannel(green / 255.0), linearChannel(blue / 255.0)};
    double seen[3];
    for (int i = 0; i < 3; ++i) {
        seen[i] = std::clamp(vision.matrix[i][0] * rgb[0] + vision.matrix[i][1] * rgb[1] + vision.matrix[i][2] * rgb[2],
                             0.0, 1.0);
    }
    return 0.2126 * seen[0] + 0.7152 * seen[1] + 0.0722 * seen[2];
}

#endif
