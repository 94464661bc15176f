// The game's rules, each in one place: the charge, the staircase of lamps and the fanfare latch.
#ifndef CHARGE_RULES_H
#define CHARGE_RULES_H

#include <stdint.h>

// The charge rule, for one frame: B held in green adds one, B held in red
// empties the charge, B released keeps it.
inline uint64_t chargeAfterFrame(uint64_t charge, bool bHeld, bool green) {
    if (!bHeld) {
        return charge;
    }
    return green ? charge + 1 : 0;
}

// The staircase: each lamp turns green once the charge reaches its threshold.
struct Lamp {
    int x;
    int y;
    uint64_t greenFrom;
};
enum { LAMP_COUNT = 7, LAMP_SIZE = 32 };
static const Lamp LAMPS[LAMP_COUNT] = {
    {0, 208, 0},      {32, 176, 200},  {64, 144, 400}, {96, 112, 600},
    {128, 80, 800},   {160, 48, 1000}, {192, 16, 1200},
};

// The fanfare plays once when the charge reaches this, and is re-armed only
// by a charge of 0.
static const uint64_t FANFARE_CHARGE = 1200;

// The fanfare latch, run once every frame: true when the fanfare starts in this frame.
inline bool fanfareStarts(uint64_t charge, bool& played) {
    const bool starts = charge >= FANFARE_CHARGE && !played;
    if (starts) {
        played = true;
    }
    if (charge == 0 && played) {
        played = false;
    }
    return starts;
}

#endif
