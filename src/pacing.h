// A desktop's frame pacing, built only for a desktop: on the handheld the frame loop is unpaced, and
// its frame rate is the game's pace. A desktop plays at the build's pace unless the library's
// configuration file (the player's ~/.allegrorc or ~/allegro.cfg) asks for another:
//   [charge]
//   frames_per_second = N
// A whole number from 1 to MAX_FRAMES_PER_SECOND paces the loop at N frames a second, 0 leaves it
// unpaced; anything else is said in one line, and the build's pace holds.
#ifndef CHARGE_PACING_H
#define CHARGE_PACING_H

// The library's timer thread cannot tick faster than once a millisecond.
enum { MAX_FRAMES_PER_SECOND = 1000 };

// N as the library's configuration has it, else the build's (0: unpaced); read once, after the
// library has started.
int configuredFramesPerSecond();

// The build's own pace, which the configuration may replace.
int builtFramesPerSecond();

// Holds each frame back to its slot on the machine's monotonic clock: the loop sleeps once, until
// the slot is due, and wakes for nothing else. Unpaced, it never waits. Each slot it also runs the
// library's background round if one is due (background_rounds.h), so that the library's thread may
// sleep through while the loop runs, and tells the timer thread of timers installed since the last
// (timer_thread.h).
class FramePacer {
public:
    explicit FramePacer(int framesPerSecond);
    ~FramePacer();

    // Returns once this frame's slot has come, one slot a frame. Slots missed in a stall are
    // dropped, not made up.
    void waitForSlot();

private:
    void takeSlot();

    int framesPerSecond_;
    bool paced_;
    long long start_; // the clock when the first frame took its slot, in nanoseconds
    long long taken_; // the slot the last frame took, counted from that first one
    long long behind_; // how many slots that have come may still wait for a frame

    FramePacer(const FramePacer&);
    FramePacer& operator=(const FramePacer&);
};

#endif
