// Frame pacing on the machine's monotonic clock: slot k is due k / N seconds after the first frame,
// and the loop sleeps until its slot is due, in one sleep (a timer that counts slots, and a loop that
// rests a millisecond at a time until one has come, woke the game a dozen times a frame).
#include "pacing.h"

#include <time.h>

#include <cstdio>

#include "background_rounds.h"
#include "build_options.h"
#include "setting_names.h"
#include "settings.h"
#include "timer_thread.h"

namespace {

const long long NANOSECONDS_PER_SECOND = 1000000000LL;

// A sleep wakes a little late, by a millisecond or, on a busy machine, by several, so slots come two
// or more at a time: those of the last 20 ms are still played, a frame each, and only older ones,
// missed in a stall, are dropped.
enum { MADE_UP_MS = 20 };

long long now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * NANOSECONDS_PER_SECOND + t.tv_nsec;
}

void sleepUntil(long long when) {
    timespec t;
    t.tv_sec = static_cast<time_t>(when / NANOSECONDS_PER_SECOND);
    t.tv_nsec = static_cast<long>(when % NANOSECONDS_PER_SECOND);
    // A signal (Ctrl-C) ends the sleep early: the loop then looks at its flags at once.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL);
}

} // namespace

int configuredFramesPerSecond() {
    const int built = builtFramesPerSecond();
    char instead[64];
    if (built > 0) {
        std::snprintf(instead, sizeof instead, "playing at the build's %d frames a second", built);
    } else {
        std::snprintf(instead, sizeof instead, "playing unpaced, as the build does");
    }
    return readWholeSetting(CHARGE_SECTION, PACE_KEY, 0, MAX_FRAMES_PER_SECOND, built, instead);
}

int builtFramesPerSecond() { return CHARGE_BUILD_FRAMES_PER_SECOND; }

FramePacer::FramePacer(int framesPerSecond)
    : framesPerSecond_(framesPerSecond), paced_(framesPerSecond > 0), start_(0), taken_(-1),
      behind_(1 + framesPerSecond * MADE_UP_MS / 1000) {
    takeOverTheRounds();
    noticeTheTimers();
}

FramePacer::~FramePacer() { giveBackTheRounds(); }

void FramePacer::waitForSlot() {
    takeSlot();
    runTheRoundIfDue();
    noticeTheTimers();
}

void FramePacer::takeSlot() {
    if (!paced_) {
        return;
    }
    const long long at = now();
    if (taken_ < 0) {
        // The first frame's slot is now.
        start_ = at;
        taken_ = 0;
        return;
    }
    long long counted = (at - start_) * framesPerSecond_ / NANOSECONDS_PER_SECOND;
    if (counted == taken_) {
        const long long next = taken_ + 1;
        const long long due = start_ + (next * NANOSECONDS_PER_SECOND + framesPerSecond_ - 1) / framesPerSecond_;
        sleepUntil(due);
        counted = (now() - start_) * framesPerSecond_ / NANOSECONDS_PER_SECOND;
        if (counted < next) {
            // Woken early by a signal: this frame takes its slot all the same.
            counted = next;
        }
    }
    if (counted - taken_ > behind_) {
        taken_ = counted - behind_;
    }
    ++taken_;
}
