// A desktop: the library plays in a window on an X display, and there is no console to take.
#include "platform.h"

#include <allegro.h>
#include <xalleg.h>

#include <cstdio>
#include <cstdlib>

#include "build_options.h"
#include "pacing.h"
#include "thread_shared.h"

namespace {

// Set on the library's X event thread.
SharedFlag g_closeAsked(false);

void onCloseButton() { g_closeAsked = true; }

} // namespace

void printControls() {
    std::printf("keys: F is B; ESC or the window's close button quits; the arrow keys (the stick) and D, C, R, A, S "
                "(A, X, Y, L, R) are read but not used.\n");
    const int pace = builtFramesPerSecond();
    if (pace > 0) {
        std::printf("It plays at %d frames a second", pace);
    } else {
        std::printf("It plays unpaced, as fast as the machine draws");
    }
    std::printf(" unless ~/.allegrorc says otherwise ([charge] frames_per_second = N, 0 unpaced); there too "
                "[sound] digi_volume = 0 to 255 sets the volume.\n");
}

// The player's own choice of screen driver in their configuration stands; else the build's.
int screenCard() {
    if (get_config_string("graphics", "gfx_card", NULL)) {
        return GFX_AUTODETECT;
    }
    return CHARGE_BUILD_WINDOWED ? GFX_XWINDOWS : GFX_AUTODETECT;
}

bool takeConsole(int&) { return true; }

bool closeAsked() { return g_closeAsked; }

// Without X the library falls back to console drivers, which crash in keyboard or sound
// installation on a desktop: stop before that, saying which display failed.
bool startLibrary() {
    if (allegro_init() == 0) {
        if (system_driver->id == SYSTEM_XWINDOWS) {
            // The window's class names the game, as the menu entry's StartupWMClass says.
            xwin_set_window_name("charge", "Charge");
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
