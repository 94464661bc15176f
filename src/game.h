// Game: the light, the charge, the lamps and the fanfare.
#ifndef CHARGE_GAME_H
#define CHARGE_GAME_H

#include <allegro.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "gpio_pad.h"

// The light is flipped on the library's timer thread and read on the main thread, so every read
// must see the latest write: an atomic where the processor has lock-free byte atomics, else
// volatile (the handheld's ARMv4T has none, but it has one core and a byte store cannot tear).
using SharedFlag = std::conditional_t<std::atomic<bool>::is_always_lock_free, std::atomic<bool>,
                                      volatile bool>;
static_assert(sizeof(SharedFlag) == 1, "the light is one byte");

extern bool g_running;
extern std::int32_t g_intervalMs;
extern SharedFlag g_lightGreen;
extern SAMPLE* g_changeSound;

// Timer callback: flips the light and plays the change sound.
void toggleLight();

// The charge rule, for one frame: B held in green adds one, B held in red
// empties the charge, B released keeps it.
constexpr std::uint64_t chargeAfterFrame(std::uint64_t charge, bool bHeld, bool green) {
    if (!bHeld) {
        return charge;
    }
    return green ? charge + 1 : 0;
}

// The staircase: each lamp turns green once the charge reaches its threshold.
struct Lamp {
    int x;
    int y;
    std::uint64_t greenFrom;
};
constexpr int LAMP_COUNT = 7;
constexpr Lamp LAMPS[LAMP_COUNT] = {
    {0, 208, 0},      {32, 176, 200},  {64, 144, 400}, {96, 112, 600},
    {128, 80, 800},   {160, 48, 1000}, {192, 16, 1200},
};

// The fanfare plays once when the charge reaches this, and is re-armed only
// by a charge of 0.
constexpr std::uint64_t FANFARE_CHARGE = 1200;

constexpr int LIGHT_X = 208;
constexpr int LIGHT_Y = 176;
constexpr int HINT_CENTRE_X = 224;
constexpr int HINT_TOP_Y = 166;
constexpr int COUNTER_X = 5;
constexpr int COUNTER_Y = 5;

// Every sound starts at full volume, one step left of centre, at its own pitch, once.
constexpr int SOUND_VOLUME = 255;
constexpr int SOUND_PAN = 127;
constexpr int SOUND_FREQUENCY = 1000;

class Game {
public:
    Game();
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    void handleInput();
    void draw();
    void present();

    // Public: the frame loop is their only user, and the tests set up a charge directly.
    BITMAP* buffer = nullptr;
    BITMAP* background = nullptr;
    BITMAP* greenLamp = nullptr;
    BITMAP* redLamp = nullptr;
    GpioPad* pad = nullptr;
    std::uint64_t charge = 0;
    SAMPLE* fanfareSound = nullptr;
    bool fanfarePlayed = false;
};

#endif
