// Game: the light, the charge, the lamps and the fanfare.
#ifndef CHARGE_GAME_H
#define CHARGE_GAME_H

#include <allegro.h>
#include <stdint.h>

#if __cplusplus >= 201103L
#include <atomic>
#endif

#include "compile_check.h"
#include "gpio_pad.h"

// The light is flipped on the library's timer thread and read on the main thread, so every read
// must see the latest write: an atomic where the compiler and processor have lock-free byte
// atomics, else volatile (the handheld's ARMv4T and its C++98 compilers have none, but it has one
// core and a byte store cannot tear).
#if __cplusplus >= 201103L && ATOMIC_BOOL_LOCK_FREE == 2
typedef std::atomic<bool> SharedFlag;
#else
typedef volatile bool SharedFlag;
#endif
CHARGE_COMPILE_CHECK(sizeof(SharedFlag) == 1, the_light_is_one_byte);

extern bool g_running;
extern int32_t g_intervalMs;
extern SharedFlag g_lightGreen;
extern SAMPLE* g_changeSound;

// Timer callback: flips the light and plays the change sound.
void toggleLight();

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
enum { LAMP_COUNT = 7 };
static const Lamp LAMPS[LAMP_COUNT] = {
    {0, 208, 0},      {32, 176, 200},  {64, 144, 400}, {96, 112, 600},
    {128, 80, 800},   {160, 48, 1000}, {192, 16, 1200},
};

// The fanfare plays once when the charge reaches this, and is re-armed only
// by a charge of 0.
static const uint64_t FANFARE_CHARGE = 1200;

enum Layout {
    LIGHT_X = 208,
    LIGHT_Y = 176,
    HINT_CENTRE_X = 224,
    HINT_TOP_Y = 166,
    COUNTER_X = 5,
    COUNTER_Y = 5
};

// Every sound starts at full volume, one step left of centre, at its own pitch, once.
enum SoundSetting {
    SOUND_VOLUME = 255,
    SOUND_PAN = 127,
    SOUND_FREQUENCY = 1000
};

class Game {
public:
    Game();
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

private:
    // One owner of the bitmaps, sounds and reader: never copied.
    Game(const Game&);
    Game& operator=(const Game&);
};

#endif
