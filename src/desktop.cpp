// A desktop: the library plays in a window on an X display, and there is no console to take.
#include "platform.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>

#include "thread_shared.h"

namespace {

// Set on the library's X event thread.
SharedFlag g_closeAsked(false);

void onCloseButton() { g_closeAsked = true; }

} // namespace

const char CONTROLS[] = "keys: F is B; ESC or the window's close button quits; the arrow keys (the stick) and D, C, R, "
                        "A, S (A, X, Y, L, R) are read but not used";

bool takeConsole(int&) { return true; }

bool closeAsked() { return g_closeAsked; }

// Without X the library falls back to console drivers, which crash in keyboard or sound
// installation on a desktop: stop before that, saying which display failed.
bool startLibrary() {
    if (allegro_init() == 0) {
        if (system_driver->id == SYSTEM_XWINDOWS) {
            set_close_button_callback(onCloseButton);
            return true;
        }
        allegro_exit();
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "charge: cannot start: no X display (DISPLAY is empty or not set)\n");
    } else {
        std::fprintf(stderr, "charge: cannot start: no usable X display at DISPLAY=%s%s%s\n", display,
                     *allegro_error ? ": " : "", allegro_error);
    }
    return false;
}

void giveConsoleBack() {}

void beforeEndingBySignal() {}
