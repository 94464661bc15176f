// Frame pacing the usual Allegro way: a timer counts slots, the loop rests until one has come.
#include "pacing.h"

#include <allegro.h>

#include <cstdio>

#include "build_options.h"
#include "settings.h"
#include "thread_shared.h"

namespace {

const char SECTION[] = "charge";
const char SETTING[] = "frames_per_second";

// Slots the library's timer has counted since the pacer began. Only the timer writes it, so a slot
// that comes while the loop is taking one is still counted; the loop keeps what it took itself.
SharedCount g_slots(0);

void countSlot() { ++g_slots; }

// Both the library's timer thread and the loop's rest(1) wake late, by a millisecond or, on a busy
// machine, by several, so slots come two or more at a time: those of the last 20 ms are still
// played, a frame each, and only older ones, missed in a stall, are dropped.
enum { MADE_UP_MS = 20 };

} // namespace

int configuredFramesPerSecond() {
    const int built = builtFramesPerSecond();
    char instead[64];
    if (built > 0) {
        std::snprintf(instead, sizeof instead, "playing at the build's %d frames a second", built);
    } else {
        std::snprintf(instead, sizeof instead, "playing unpaced, as the build does");
    }
    return readWholeSetting(SECTION, SETTING, 0, MAX_FRAMES_PER_SECOND, built, instead);
}

int builtFramesPerSecond() { return CHARGE_BUILD_FRAMES_PER_SECOND; }

FramePacer::FramePacer(int framesPerSecond)
    : paced_(framesPerSecond > 0), taken_(-1), behind_(1 + framesPerSecond * MADE_UP_MS / 1000) {
    if (!paced_) {
        return;
    }
    // No timer counts yet: the first frame's slot is now.
    g_slots = 0;
    if (install_int_ex(countSlot, BPS_TO_TIMER(framesPerSecond)) != 0) {
        paced_ = false;
        std::fprintf(stderr, "charge: cannot pace the game at %d frames a second (the library's timer did not "
                     "start): playing unpaced\n", framesPerSecond);
    }
}

FramePacer::~FramePacer() {
    if (paced_) {
        remove_int(countSlot);
    }
}

void FramePacer::waitForSlot() {
    if (!paced_) {
        return;
    }
    int counted = g_slots;
    while (counted == taken_) {
        rest(1);
        counted = g_slots;
    }
    if (counted - taken_ > behind_) {
        taken_ = counted - behind_;
    }
    ++taken_;
}
