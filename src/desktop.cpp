// A desktop: the library plays in a window on an X display, and there is no console to take.
#include "platform.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>

bool takeConsole(int&) { return true; }

// Without X the library falls back to console drivers, which crash in keyboard or sound
// installation on a desktop: stop before that, saying which display failed.
bool startLibrary() {
    if (allegro_init() == 0) {
        if (system_driver->id == SYSTEM_XWINDOWS) {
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
