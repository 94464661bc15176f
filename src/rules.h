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

// The staircase: each lamp turns green once the charge reaches its threshold, one more every
// LAMP_STEP frames of B held in green.
struct Lamp {
    int x;
    int y;
    uint64_t greenFrom;
};
enum { LAMP_COUNT = 7, LAMP_SIZE = 32, LAMP_STEP = 200 };
static const Lamp LAMPS[LAMP_COUNT] = {
    {0, 208, 0 * LAMP_STEP},    {32, 176, 1 * LAMP_STEP},  {64, 144, 2 * LAMP_STEP},
    {96, 112, 3 * LAMP_STEP},   {128, 80, 4 * LAMP_STEP},  {160, 48, 5 * LAMP_STEP},
    {192, 16, 6 * LAMP_STEP},
};

// The fanfare plays once when the charge reaches this, and is re-armed only
// by a charge of 0.
static const uint64_t FANFARE_CHARGE = 1200;

// The fanfare comes with the seventh lamp: a build whose two disagree stops here (C++98 has no
// static_assert, and a table's member is no constant, so the step stands for the table).
typedef char FANFARE_CHARGE_IS_THE_SEVENTH_LAMPS_THRESHOLD[FANFARE_CHARGE == (LAMP_COUNT - 1) * LAMP_STEP ? 1 : -1];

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
