// Relative luminance and contrast ratio as WCAG 2 defines them.
#ifndef CHARGE_TEST_WCAG_H
#define CHARGE_TEST_WCAG_H

#include <algorithm>
#include <cmath>

// An sRGB channel from 0 to 1, made linear.
inline double linearChannel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

inline double contrastRatio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

#endif
