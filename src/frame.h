// One frame of the game, drawn the same way on a desktop and on the handheld: the background, the
// staircase, the hint, the light and the counter.
#ifndef CHARGE_FRAME_H
#define CHARGE_FRAME_H

#include <allegro.h>
#include <stdint.h>

enum Layout {
    SCREEN_WIDTH = 320,
    SCREEN_HEIGHT = 240,
    LIGHT_X = 208,
    LIGHT_Y = 176,
    HINT_CENTRE_X = 224,
    HINT_TOP_Y = 166,
    COUNTER_X = 5,
    COUNTER_Y = 5
};

extern const char HINT[];

// What a frame is drawn from; a NULL image is left out.
struct FrameArt {
    BITMAP* background;
    BITMAP* greenLamp;
    BITMAP* redLamp;
};

// Draws the whole frame into TARGET, over whatever it held.
void drawFrame(BITMAP* target, const FrameArt& art, uint64_t charge, bool lightGreen);

#endif
