// The places on the 320 x 240 screen that the end-to-end tests look at, and how they read a lamp's
// colour there: the same on the desktop's X screen and on the emulated handheld's.
#ifndef CHARGE_TEST_SCREEN_PLACES_H
#define CHARGE_TEST_SCREEN_PLACES_H

// Top left corners of 32 x 32 lamps; the tests read each at its centre.
constexpr int LIGHT_X = 208, LIGHT_Y = 176;
constexpr int FIRST_LAMP_X = 0, FIRST_LAMP_Y = 208;
constexpr int SECOND_LAMP_X = 32, SECOND_LAMP_Y = 176;
constexpr int TOP_LAMP_X = 192, TOP_LAMP_Y = 16;

// 'g' for a green pixel, 'r' for a red one, '?' for anything else (a stand-in, text, a torn frame).
constexpr char lampHue(int r, int g, int b) {
    return g > r + 60 && g > b ? 'g' : r > g + 60 && r > b ? 'r' : '?';
}

#endif
