// GpioPad: reads one 32-bit button word per poll and decodes it into logical buttons.
#include "gpio_pad.h"

#include "button_word.h"
#include "compile_check.h"
#include "platform.h"

#include <allegro.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A logical button is pressed when all of its device bits are set, or when
// its keyboard equivalent (if any) is held.
struct Decoding {
    uint32_t bits;
    int key;
};
enum { NO_KEY = -1 };

const Decoding DECODING[] = {
    {BUTTON_STICK_UP, NO_KEY},                              // PAD_UP
    {BUTTON_STICK_DOWN, NO_KEY},                            // PAD_DOWN
    {BUTTON_STICK_LEFT, NO_KEY},                            // PAD_LEFT
    {BUTTON_STICK_RIGHT, NO_KEY},                           // PAD_RIGHT
    {BUTTON_STICK_UP_LEFT, NO_KEY},                         // PAD_UP_LEFT
    {BUTTON_STICK_UP_RIGHT, NO_KEY},                        // PAD_UP_RIGHT
    {BUTTON_STICK_DOWN_LEFT, NO_KEY},                       // PAD_DOWN_LEFT
    {BUTTON_STICK_DOWN_RIGHT, NO_KEY},                      // PAD_DOWN_RIGHT
    {BUTTON_STICK_UP | BUTTON_STICK_UP_LEFT, NO_KEY},       // PAD_UP_AND_UP_LEFT
    {BUTTON_STICK_LEFT | BUTTON_STICK_UP_LEFT, NO_KEY},     // PAD_LEFT_AND_UP_LEFT
    {BUTTON_STICK_UP | BUTTON_STICK_UP_RIGHT, NO_KEY},      // PAD_UP_AND_UP_RIGHT
    {BUTTON_STICK_RIGHT | BUTTON_STICK_UP_RIGHT, NO_KEY},   // PAD_RIGHT_AND_UP_RIGHT
    {BUTTON_STICK_DOWN | BUTTON_STICK_DOWN_LEFT, NO_KEY},   // PAD_DOWN_AND_DOWN_LEFT
    {BUTTON_STICK_LEFT | BUTTON_STICK_DOWN_LEFT, NO_KEY},   // PAD_LEFT_AND_DOWN_LEFT
    {BUTTON_STICK_DOWN | BUTTON_STICK_DOWN_RIGHT, NO_KEY},  // PAD_DOWN_AND_DOWN_RIGHT
    {BUTTON_STICK_RIGHT | BUTTON_STICK_DOWN_RIGHT, NO_KEY}, // PAD_RIGHT_AND_DOWN_RIGHT
    {BUTTON_VOLUME_UP, NO_KEY},                             // PAD_VOL_UP
    {BUTTON_VOLUME_DOWN, NO_KEY},                           // PAD_VOL_DOWN
    {BUTTON_START, NO_KEY},                                 // PAD_START
    {BUTTON_SELECT, NO_KEY},                                // PAD_SELECT
    {BUTTON_Y, KEY_R},                                      // PAD_Y
    {BUTTON_B, KEY_F},                                      // PAD_B
    {BUTTON_X, KEY_C},                                      // PAD_X
    {BUTTON_A, KEY_D},                                      // PAD_A
    {BUTTON_L, KEY_A},                                      // PAD_L
    {BUTTON_R, KEY_S},                                      // PAD_R
};

// In the combined mode a cardinal direction also counts its arrow key, the
// diagonal lying anticlockwise of it, and its own two combinations, with the
// diagonal on either side of it: so each diagonal alone feeds exactly one
// cardinal, the one clockwise of it.
enum { COMBINED_MEMBERS = 4 };
struct Combined {
    int key;
    int members[COMBINED_MEMBERS];
};

const Combined COMBINED[] = {
    {KEY_UP, {PAD_UP, PAD_UP_LEFT, PAD_UP_AND_UP_LEFT, PAD_UP_AND_UP_RIGHT}},
    {KEY_DOWN, {PAD_DOWN, PAD_DOWN_RIGHT, PAD_DOWN_AND_DOWN_LEFT, PAD_DOWN_AND_DOWN_RIGHT}},
    {KEY_LEFT, {PAD_LEFT, PAD_DOWN_LEFT, PAD_LEFT_AND_DOWN_LEFT, PAD_LEFT_AND_UP_LEFT}},
    {KEY_RIGHT, {PAD_RIGHT, PAD_UP_RIGHT, PAD_RIGHT_AND_DOWN_RIGHT, PAD_RIGHT_AND_UP_RIGHT}},
};

CHARGE_COMPILE_CHECK(sizeof DECODING / sizeof DECODING[0] == PAD_BUTTON_COUNT, one_decoding_per_button);
CHARGE_COMPILE_CHECK(sizeof COMBINED / sizeof COMBINED[0] == PAD_RIGHT + 1, one_entry_per_direction);

} // namespace

GpioPad::GpioPad(const char* devicePath)
    : fd(open(devicePath, O_RDWR | O_NONBLOCK)), raw(0), mode(0) {
    for (int i = 0; i < PAD_BUTTON_COUNT; ++i) {
        buttons[i] = false;
    }
}

GpioPad::~GpioPad() { close(fd); }

void GpioPad::setMode(uint8_t newMode) { mode = newMode; }

void GpioPad::poll() {
    // Only a whole word replaces the last one: a short read would mix stale
    // and fresh bytes, and no data at all means nothing changed.
    uint32_t word;
    if (read(fd, &word, sizeof word) == static_cast<ssize_t>(sizeof word)) {
        raw = word;
    } else if (fd < 0 && gamepadWord(word)) {
        // No device here: what stands in for it gives its word.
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
        for (int i = 0; i < COMBINED_MEMBERS; ++i) {
            pressed = pressed || buttons[c.members[i]];
        }
        return pressed;
    }
    return buttons[index];
}
