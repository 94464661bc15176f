// One frame of the game, drawn the same way on a desktop and on the handheld: the background, the
// staircase, the hint, the light and the counter.
#ifndef CHARGE_FRAME_H
#define CHARGE_FRAME_H

#include <allegro.h>
#include <stdint.h>

#include "layout.h"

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
