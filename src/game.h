// Game: the light and its timer, the charge, the lamps and the fanfare, and what they are drawn with.
#ifndef CHARGE_GAME_H
#define CHARGE_GAME_H

#include <allegro.h>
#include <stdint.h>

#include "frame.h"
#include "gpio_pad.h"
#include "rules.h"
#include "thread_shared.h"

extern bool g_running;
extern int32_t g_intervalMs;
extern SharedFlag g_lightGreen; // flipped by the timer thread
extern SAMPLE* g_changeSound;

// Timer callback: flips the light and plays the change sound.
void toggleLight();

// Every sound starts at full volume, one step left of centre, at its own pitch, once.
enum SoundSetting {
    SOUND_VOLUME = 255,
    SOUND_PAN = 127,
    SOUND_FREQUENCY = 1000
};

// A game handed its parts instead of loading them and starting its light timer: how the checks and
// benchmarks run the game's own frame with no screen, timer or sound. The game owns the art and the
// reader as it owns its own; the display, where present() shows the frame, is not its.
struct GameParts {
    FrameArt art;
    GpioPad* pad;
    BITMAP* display;
};

class Game {
public:
    Game();
    explicit Game(const GameParts& parts);
    ~Game();

    void handleInput();
    void draw();
    void present();

    // Public: the frame loop is their only user, and the tests set up a charge directly.
    BITMAP* buffer;
    BITMAP* background;
    BITMAP* greenLamp;
    BITMAP* redLamp;
    GpioPad* pad;
    uint64_t charge;
    SAMPLE* fanfareSound;
    bool fanfarePlayed;
    BITMAP* display; // the screen, or the display of the parts

private:
    // One owner of the bitmaps, sounds and reader: never copied.
    Game(const Game&);
    Game& operator=(const Game&);
};

#endif
