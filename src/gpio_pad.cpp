// GpioPad: reads one 32-bit button word per poll and decodes it into logical buttons.
#include "gpio_pad.h"

#include <allegro.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t bit(int n) { return std::uint32_t{1} << n; }

// Device bits.
constexpr std::uint32_t STICK_UP = bit(0);
constexpr std::uint32_t STICK_UP_LEFT = bit(1);
constexpr std::uint32_t STICK_LEFT = bit(2);
constexpr std::uint32_t STICK_DOWN_LEFT = bit(3);
constexpr std::uint32_t STICK_DOWN = bit(4);
constexpr std::uint32_t STICK_DOWN_RIGHT = bit(5);
constexpr std::uint32_t STICK_RIGHT = bit(6);
constexpr std::uint32_t STICK_UP_RIGHT = bit(7);
constexpr std::uint32_t HW_START = bit(8);
constexpr std::uint32_t HW_SELECT = bit(9);
constexpr std::uint32_t HW_L = bit(10);
constexpr std::uint32_t HW_R = bit(11);
constexpr std::uint32_t HW_A = bit(12);
constexpr std::uint32_t HW_B = bit(13);
constexpr std::uint32_t HW_X = bit(14);
constexpr std::uint32_t HW_Y = bit(15);
constexpr std::uint32_t HW_VOL_UP = bit(16);
constexpr std::uint32_t HW_VOL_DOWN = bit(17);

// A logical button is pressed when all of its device bits are set, or when
// its keyboard equivalent (if any) is held.
struct Decoding {
    std::uint32_t bits;
    int key;
};
constexpr int NO_KEY = -1;

constexpr Decoding DECODING[PAD_BUTTON_COUNT] = {
    {STICK_UP, NO_KEY},                       // PAD_UP
    {STICK_DOWN, NO_KEY},                     // PAD_DOWN
    {STICK_LEFT, NO_KEY},                     // PAD_LEFT
    {STICK_RIGHT, NO_KEY},                    // PAD_RIGHT
    {STICK_UP_LEFT, NO_KEY},                  // PAD_UP_LEFT
    {STICK_UP_RIGHT, NO_KEY},                 // PAD_UP_RIGHT
    {STICK_DOWN_LEFT, NO_KEY},                // PAD_DOWN_LEFT
    {STICK_DOWN_RIGHT, NO_KEY},               // PAD_DOWN_RIGHT
    {STICK_UP | STICK_UP_LEFT, NO_KEY},       // PAD_UP_AND_UP_LEFT
    {STICK_LEFT | STICK_UP_LEFT, NO_KEY},     // PAD_LEFT_AND_UP_LEFT
    {STICK_UP | STICK_UP_RIGHT, NO_KEY},      // PAD_UP_AND_UP_RIGHT
    {STICK_RIGHT | STICK_UP_RIGHT, NO_KEY},   // PAD_RIGHT_AND_UP_RIGHT
    {STICK_DOWN | STICK_DOWN_LEFT, NO_KEY},   // PAD_DOWN_AND_DOWN_LEFT
    {STICK_LEFT | STICK_DOWN_LEFT, NO_KEY},   // PAD_LEFT_AND_DOWN_LEFT
    {STICK_DOWN | STICK_DOWN_RIGHT, NO_KEY},  // PAD_DOWN_AND_DOWN_RIGHT
    {STICK_RIGHT | STICK_DOWN_RIGHT, NO_KEY}, // PAD_RIGHT_AND_DOWN_RIGHT
    {HW_VOL_UP, NO_KEY},                      // PAD_VOL_UP
    {HW_VOL_DOWN, NO_KEY},                    // PAD_VOL_DOWN
    {HW_START, NO_KEY},                       // PAD_START
    {HW_SELECT, NO_KEY},                      // PAD_SELECT
    {HW_Y, KEY_R},                            // PAD_Y
    {HW_B, KEY_F},                            // PAD_B
    {HW_X, KEY_C},                            // PAD_X
    {HW_A, KEY_D},                            // PAD_A
    {HW_L, KEY_A},                            // PAD_L
    {HW_R, KEY_S},                            // PAD_R
};

// In the combined mode a cardinal direction also counts its arrow key, the
// diagonal lying anticlockwise of it and the two combinations that include
// that diagonal, so each diagonal alone feeds exactly one cardinal.
struct Combined {
    int key;
    int members[4];
};

constexpr Combined COMBINED[PAD_RIGHT + 1] = {
    {KEY_UP, {PAD_UP, PAD_UP_LEFT, PAD_UP_AND_UP_LEFT, PAD_UP_AND_UP_RIGHT}},
    {KEY_DOWN, {PAD_DOWN, PAD_DOWN_RIGHT, PAD_DOWN_AND_DOWN_LEFT, PAD_DOWN_AND_DOWN_RIGHT}},
    {KEY_LEFT, {PAD_LEFT, PAD_DOWN_LEFT, PAD_LEFT_AND_DOWN_LEFT, PAD_LEFT_AND_UP_LEFT}},
    {KEY_RIGHT, {PAD_RIGHT, PAD_UP_RIGHT, PAD_RIGHT_AND_DOWN_RIGHT, PAD_RIGHT_AND_UP_RIGHT}},
};

} // namespace

GpioPad::GpioPad(const char* devicePath)
    : fd(open(devicePath, O_RDWR | O_NONBLOCK)), raw(0), mode(0), buttons{} {}

GpioPad::~GpioPad() { close(fd); }

void GpioPad::setMode(std::uint8_t newMode) { mode = newMode; }

void GpioPad::poll() {
    // Only a whole word replaces the last one: a short read would mix stale
    // and fresh bytes, and no data at all means nothing changed.
    std::uint32_t word;
    if (read(fd, &word, sizeof word) == static_cast<ssize_t>(sizeof word)) {
        raw = word;
    }
    decode();
}

void GpioPad::decode() {
    for (int i = 0; i < PAD_BUTTON_COUNT; ++i) {
        const Decoding& d = DECODING[i];
        const bool held = (raw & d.bits) == d.bits;
        buttons[i] = held || (d.key != NO_KEY && key[d.key]);
    }
}

bool GpioPad::isPressed(int index) const {
    if (index < 0 || index >= PAD_BUTTON_COUNT) {
        return false;
    }
    // The other modes have no defined meaning: they report nothing pressed.
    if (mode != PAD_MODE_COMBINED) {
        return false;
    }
    if (index <= PAD_RIGHT) {
        const Combined& c = COMBINED[index];
        bool pressed = key[c.key];
        for (int member : c.members) {
            pressed = pressed || buttons[member];
        }
        return pressed;
    }
    return buttons[index];
}
