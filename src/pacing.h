// A desktop's frame pacing, built only for a desktop: on the handheld the frame loop is unpaced, and
// its frame rate is the game's pace. A desktop plays at the build's pace unless the library's
// configuration file (the player's ~/.allegrorc or ~/allegro.cfg) asks for another:
//   [charge]
//   frames_per_second = N
// A whole number from 1 to MAX_FRAMES_PER_SECOND paces the loop at N frames a second; 0, or
// anything else, leaves it unpaced.
#ifndef CHARGE_PACING_H
#define CHARGE_PACING_H

// The library's timer thread cannot tick faster than once a millisecond.
enum { MAX_FRAMES_PER_SECOND = 1000 };

// N from the setting's text (NULL: absent); 0 means unpaced.
int framesPerSecondFrom(const char* text);

// N as the library's configuration has it, else the build's; read once, after the library has
// started.
int configuredFramesPerSecond();

// The build's own pace, which the configuration may replace.
int builtFramesPerSecond();

// Holds each frame back to its slot, with the library's timer counting slots; unpaced, it installs
// nothing and never waits. When the timer cannot be installed it says so and plays unpaced.
class FramePacer {
public:
    explicit FramePacer(int framesPerSecond);
    ~FramePacer();

    // Returns once this frame's slot has come. Slots missed in a stall are dropped, not made up.
    void waitForSlot();

private:
    bool paced_;
    int taken_; // the timer's count when the last slot was taken

    FramePacer(const FramePacer&);
    FramePacer& operator=(const FramePacer&);
};

#endif
