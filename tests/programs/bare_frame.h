// The bare loop that the game's frame is measured against: the frame's library calls, in the same
// order on the same bitmaps, with none of the game around them. It copies the frame's drawing on
// purpose; a change there must be made here too. Plain C++98: the handheld's own compiler builds it.
#ifndef CHARGE_BARE_FRAME_H
#define CHARGE_BARE_FRAME_H

#include <allegro.h>

#include "game.h"
#include "rules.h"

// The bitmaps of a game at its charge and light, picked once, as no frame of the game does.
struct BareLoop {
    BITMAP* buffer;
    BITMAP* display;
    BITMAP* background;
    BITMAP* lamps[LAMP_COUNT];
    BITMAP* light;
    unsigned charge;
};

BareLoop bareLoopOf(const Game& game);

// One frame: fill, background, lamps, hint, light, counter, blit.
void drawBareFrame(const BareLoop& bare);

#endif
