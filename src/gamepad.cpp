// A desktop's stand-in for the button device: the gamepads plugged in, turned into the word the
// device gives, each button read by what it is, not by its place. Where the kernel's event devices
// can be read, every pad among them by the kernel's gamepad codes, pads plugged in while the game
// runs among them (kernel_pads.cpp); where none can be read, the first pad of the library's
// joystick driver, its buttons found in the kernel's button map of it, and pads whose event devices
// become readable later beside it. Everything after the word is the reader's own decoding.
//   [charge]
//   pad_b = BTN_SOUTH      the code of the pad's button that is B
//   pad_start = BTN_START  the code of the pad's button that is START
#include "platform.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cstdio>
#include <cstring>

#include "button_word.h"
#include "gpio_pad.h"
#include "kernel_pads.h"
#include "setting_names.h"
#include "settings.h"

namespace {

// The joystick device the library's driver reads first.
const char LIBRARY_JOYSTICK[] = "/dev/input/js0";

// The device's stick has a contact for each of its eight positions, and a diagonal closes its own
// contact alone: rows up, centre, down; columns left, centre, right.
const uint32_t STICK_CONTACTS[3][3] = {
    {BUTTON_STICK_UP_LEFT, BUTTON_STICK_UP, BUTTON_STICK_UP_RIGHT},
    {BUTTON_STICK_LEFT, 0, BUTTON_STICK_RIGHT},
    {BUTTON_STICK_DOWN_LEFT, BUTTON_STICK_DOWN, BUTTON_STICK_DOWN_RIGHT},
};

uint32_t contactOf(const Lean& lean) { return STICK_CONTACTS[lean.y + 1][lean.x + 1]; }

const uint32_t STICK_BITS = BUTTON_STICK_UP_LEFT | BUTTON_STICK_UP | BUTTON_STICK_UP_RIGHT | BUTTON_STICK_LEFT |
                            BUTTON_STICK_RIGHT | BUTTON_STICK_DOWN_LEFT | BUTTON_STICK_DOWN | BUTTON_STICK_DOWN_RIGHT;

// What the game reads the pads through, from the first look on.
EventPads g_eventPads;
bool g_looked = false;
bool g_libraryPad = false; // the library's joystick driver found one
bool g_settingsRead = false;

// The codes of B and START, chosen when the first pad is found; and on the library's pad, the
// indices of those buttons, its first face button and its 8th (start on the common pads) where the
// kernel gives no button map.
int g_bCode = -1;
int g_startCode = -1;
int g_bIndex = 0;
int g_startIndex = 7;

// The player's choice of the pad's button for WHAT, by its code's name, else DEFAULT_CODE.
int chosenCode(const char* key, const char* what, int defaultCode) {
    const char* text = get_config_string(CHARGE_SECTION, key, NULL);
    if (!text) {
        return defaultCode;
    }
    char name[64];
    const size_t start = std::strspn(text, " \t");
    std::snprintf(name, sizeof name, "%s", text + start);
    for (size_t end = std::strlen(name); end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\t'); --end) {
        name[end - 1] = '\0';
    }
    const int code = buttonCode(name);
    if (code >= 0 && std::strncmp(name, "BTN_", 4) == 0) {
        return code;
    }
    char file[1024];
    if (!configFileName(file, sizeof file)) {
        std::snprintf(file, sizeof file, "the library's configuration");
    }
    std::fprintf(stderr, "charge: %s = %s in %s is not the kernel's name of a button (BTN_SOUTH, BTN_EAST, BTN_START, "
                 "...): %s is %s\n", key, text, file, what, buttonName(defaultCode));
    return defaultCode;
}

void readTheSettings() {
    if (g_settingsRead) {
        return;
    }
    g_settingsRead = true;
    g_bCode = chosenCode(PAD_B_KEY, "B", southButtonCode());
    g_startCode = chosenCode(PAD_START_KEY, "START", startButtonCode());
}

// The library's joystick driver, only where no event device can be read: installed after its
// keyboard. Without a pad it is the silent one, and nothing is said.
void lookForTheLibrarysPad() {
    if (install_joystick(JOY_TYPE_AUTODETECT) != 0 || num_joysticks < 1) {
        return;
    }
    g_libraryPad = true;
    readTheSettings();
    const int b = joystickButtonIndex(LIBRARY_JOYSTICK, g_bCode);
    const int start = joystickButtonIndex(LIBRARY_JOYSTICK, g_startCode);
    if (b >= 0 || start >= 0) {
        g_bIndex = b;
        g_startIndex = start;
    }
}

// Where the library's digital reading of an axis leans.
int leanOf(const JOYSTICK_AXIS_INFO& axis) { return axis.d1 ? -1 : axis.d2 ? 1 : 0; }

// The stick a two-axis stick of the library's leans to; centred when it has one axis.
Lean leanOf(const JOYSTICK_STICK_INFO& stick) {
    const Lean centred = {0, 0};
    if (stick.num_axis < 2) {
        return centred;
    }
    const Lean lean = {leanOf(stick.axis[0]), leanOf(stick.axis[1])};
    return lean;
}

// The library's pad: its first stick, else its last, as the library pairs a pad's axes in order (on
// the common pads the first pair is the left stick, the last the hat, and the triggers between).
uint32_t libraryPadWord() {
    if (poll_joystick() != 0) {
        return 0;
    }
    const JOYSTICK_INFO& pad = joy[0];
    uint32_t word = 0;
    if (pad.num_sticks > 0) {
        const Lean first = leanOf(pad.stick[0]);
        word = contactOf(first.x || first.y ? first : leanOf(pad.stick[pad.num_sticks - 1]));
    }
    if (g_bIndex >= 0 && g_bIndex < pad.num_buttons && pad.button[g_bIndex].b) {
        word |= BUTTON_B;
    }
    if (g_startIndex >= 0 && g_startIndex < pad.num_buttons && pad.button[g_startIndex].b) {
        word |= BUTTON_START;
    }
    return word;
}

// When the library shuts down, the pads go with it, and a library started again looks afresh.
void letGoOfThePads() {
    _remove_exit_func(letGoOfThePads);
    g_eventPads.clear();
    g_looked = false;
    g_libraryPad = false;
    g_settingsRead = false;
    g_bIndex = 0;
    g_startIndex = 7;
}

} // namespace

const char* padReaderHere() {
    return anEventDeviceCanBeRead() ? "the kernel's event devices (/dev/input/event*)"
                                    : "the library's joystick driver, as no event device can be read here";
}

bool gamepadWord(uint32_t& word) {
    if (!g_looked) {
        if (!keyboard_driver) {
            return false;
        }
        g_looked = true;
        _add_exit_func(letGoOfThePads, "the game's gamepads");
        if (!anEventDeviceCanBeRead()) {
            lookForTheLibrarysPad();
        }
    }
    g_eventPads.update();
    if (g_eventPads.count() == 0 && !g_libraryPad) {
        // No pad, or none any more: nothing it held is held.
        word = 0;
        return true;
    }
    readTheSettings();
    word = g_libraryPad ? libraryPadWord() : 0;
    if (!(word & STICK_BITS)) {
        word |= contactOf(g_eventPads.lean());
    }
    if (g_eventPads.held(g_bCode)) {
        word |= BUTTON_B;
    }
    if (g_eventPads.held(g_startCode)) {
        word |= BUTTON_START;
    }
    return true;
}
