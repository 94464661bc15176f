// The places on the 320 x 240 screen that the end-to-end tests look at, and how they read a lamp's
// colour there: the same on the desktop's X screen and on the emulated handheld's. The places are
// the game's own (src/layout.h, src/rules.h).
#ifndef CHARGE_TEST_SCREEN_PLACES_H
#define CHARGE_TEST_SCREEN_PLACES_H

#include "layout.h"
#include "rules.h"

// Top left corners of the 32 x 32 lamps beside the light; the tests read each at its centre.
const int FIRST_LAMP_X = LAMPS[0].x, FIRST_LAMP_Y = LAMPS[0].y;
const int SECOND_LAMP_X = LAMPS[1].x, SECOND_LAMP_Y = LAMPS[1].y;
const int TOP_LAMP_X = LAMPS[LAMP_COUNT - 1].x, TOP_LAMP_Y = LAMPS[LAMP_COUNT - 1].y;

// Where a lamp whose top left corner is at CORNER (x or y) is read: its centre.
constexpr int centreOf(int corner) { return corner + LAMP_SIZE / 2; }

// 'g' for a green pixel, 'r' for a red one, '?' for anything else (a stand-in, text, a torn frame).
// tools/screenshot.sh reads the screen by these too, through screen_places.cpp.
constexpr char lampHue(int r, int g, int b) {
    return g > r + 60 && g > b ? 'g' : r > g + 60 && r > b ? 'r' : '?';
}

#endif
