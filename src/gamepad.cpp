// A desktop's stand-in for the button device: the first gamepad the library's joystick driver finds,
// turned into the word the device gives. Everything after the word is the reader's own decoding.
//   [charge]
//   pad_b = N      the pad's button that is B (GAMEPAD_B_BUTTON unless set)
//   pad_start = N  the pad's button that is START (GAMEPAD_START_BUTTON unless set)
// Buttons are counted from 0, as the library and the kernel's jstest count them.
#include "platform.h"

#include <allegro.h>

#include <cstdio>

#include "button_word.h"
#include "gpio_pad.h"
#include "settings.h"

namespace {

const char SECTION[] = "charge";

enum { LAST_BUTTON = MAX_JOYSTICK_BUTTONS - 1 };

// The pad's buttons for B and START, chosen when the pad was found.
int g_bButton = GAMEPAD_B_BUTTON;
int g_startButton = GAMEPAD_START_BUTTON;

// The device's stick has a contact for each of its eight positions, and a diagonal closes its own
// contact alone: rows up, centre, down; columns left, centre, right.
const uint32_t STICK_CONTACTS[3][3] = {
    {BUTTON_STICK_UP_LEFT, BUTTON_STICK_UP, BUTTON_STICK_UP_RIGHT},
    {BUTTON_STICK_LEFT, 0, BUTTON_STICK_RIGHT},
    {BUTTON_STICK_DOWN_LEFT, BUTTON_STICK_DOWN, BUTTON_STICK_DOWN_RIGHT},
};

// 0, 1 or 2: towards the low end of an axis, centred, towards its high end, as the library's digital
// reading gives it.
int leanOf(const JOYSTICK_AXIS_INFO& axis) { return axis.d1 ? 0 : axis.d2 ? 2 : 1; }

// The contact a two-axis stick closes; 0 when it is centred or has one axis.
uint32_t contactOf(const JOYSTICK_STICK_INFO& stick) {
    if (stick.num_axis < 2) {
        return 0;
    }
    return STICK_CONTACTS[leanOf(stick.axis[1])][leanOf(stick.axis[0])];
}

// The pad's first stick, else its last: the library pairs a pad's axes in order, and on the common
// pads the first pair is the left stick, the last the hat, and the triggers lie between.
uint32_t stickContact(const JOYSTICK_INFO& pad) {
    if (pad.num_sticks < 1) {
        return 0;
    }
    const uint32_t first = contactOf(pad.stick[0]);
    return first ? first : contactOf(pad.stick[pad.num_sticks - 1]);
}

bool held(const JOYSTICK_INFO& pad, int button) { return button < pad.num_buttons && pad.button[button].b; }

// The player's choice of the pad's button for WHAT, else DEFAULT_BUTTON.
int chosenButton(const char* key, const char* what, int defaultButton) {
    char instead[64];
    std::snprintf(instead, sizeof instead, "%s is the pad's button %d", what, defaultButton);
    return readWholeSetting(SECTION, key, 0, LAST_BUTTON, defaultButton, instead);
}

// Installs the library's joystick driver after its keyboard, and reads which buttons to use when it
// finds a pad. Without a pad the library's driver is the silent one, and nothing is said.
void lookForThePad() {
    if (install_joystick(JOY_TYPE_AUTODETECT) != 0 || num_joysticks < 1) {
        return;
    }
    g_bButton = chosenButton("pad_b", "B", GAMEPAD_B_BUTTON);
    g_startButton = chosenButton("pad_start", "START", GAMEPAD_START_BUTTON);
}

} // namespace

bool gamepadWord(uint32_t& word) {
    // The library's joystick driver, once installed, stays until the library shuts down.
    if (!joystick_driver) {
        if (!keyboard_driver) {
            return false;
        }
        lookForThePad();
    }
    if (num_joysticks < 1 || poll_joystick() != 0) {
        return false;
    }
    const JOYSTICK_INFO& pad = joy[0];
    word = stickContact(pad);
    if (held(pad, g_bButton)) {
        word |= BUTTON_B;
    }
    if (held(pad, g_startButton)) {
        word |= BUTTON_START;
    }
    return true;
}
