// What the handheld and a desktop do differently around the game. Each build links one side:
// handheld.cpp, or desktop.cpp with pacing.cpp and gamepad.cpp; CHARGE_HANDHELD names the handheld's.
#ifndef CHARGE_PLATFORM_H
#define CHARGE_PLATFORM_H

#include <stdint.h>

// What --help adds about this side: the handheld's buttons, or a desktop's keys, window and pace.
void printControls();

// The screen driver set_gfx_mode asks for.
int screenCard();

// Before the library starts: takes the console the library plays on. False when this process is
// not to play; it then ends with STATUS.
bool takeConsole(int& status);

// allegro_init, and a check that it started what can play here; false, having said why in one
// line and shut the library down again, when it did not.
bool startLibrary();

// Whether the player has asked the game's window to close (its close button): the game then ends
// as ESC ends it. Never on the handheld, which has no window.
bool closeAsked();

// After the library has shut down: gives back what takeConsole took.
void giveConsoleBack();

// Just before the game ends by the signal that stopped it, after everything is released.
void beforeEndingBySignal();

#ifdef CHARGE_HANDHELD
// When no sound driver opened, the game says so in one line, with the library's reason WHY.
inline const char* playingWithoutSound() { return "playing without sound"; }
inline const char* whyNoSound(const char* why) { return why; }

// The handheld's light is as it is asked.
inline void warnOfAStrobe(const char*) {}

// The handheld's buttons are its device's alone.
inline bool gamepadWord(uint32_t&) { return false; }

// The handheld is never paced: its frame rate is the pace of play.
class FramePace {
public:
    void waitForSlot() {}
};
#else
// When no sound driver opened, the game says so in one line, the sound library's own lines about it
// folded into it; CHARGE_DEBUG_SOUND=1 lets them through, and the line gives the library's reason
// WHY, else nothing of it.
const char* playingWithoutSound();
const char* whyNoSound(const char* why);

// Before the game starts: one line when the light at INTERVAL (a good interval's text, in ms) would
// flash faster than WCAG 2.3.1 allows; the game then plays as asked.
void warnOfAStrobe(const char* interval);

// Where the button device cannot be opened, a desktop's gamepads stand in for it (gamepad.cpp): the
// word the device would give for the pads' buttons and stick, read once a poll, nothing held when
// no pad is plugged in; false before the library's keyboard is installed, which the first look for
// pads waits for.
bool gamepadWord(uint32_t& word);

// What the game reads the pads through on this machine, as --help says it.
const char* padReaderHere();

#include "pacing.h"
// A desktop plays at the build's pace, or the one the player's configuration asks for.
class FramePace : public FramePacer {
public:
    FramePace() : FramePacer(configuredFramesPerSecond()) {}
};
#endif

#endif
