// A desktop: the library plays in a window on an X display, and there is no console to take.
#include "platform.h"

#include <allegro.h>
#include <xalleg.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "background_rounds.h"
#include "build_options.h"
#include "display_link.h"
#include "layout.h"
#include "pacing.h"
#include "scaled_screen.h"
#include "setting_names.h"
#include "settings.h"
#include "settings_check.h"
#include "strobe_warning.h"
#include "timer_thread.h"
#include "thread_shared.h"
#include "window_icon.h"

// The library's X icon, an XPM it makes the window's icon hint of when it opens the window and
// again when it closes the screen, a round trip to the X server for each of its colours.
extern "C" void* allegro_icon;

namespace {

// The sound library's ALSA driver prints what ALSA finds wrong (no card, no mixer, no sequencer)
// through ALSA's error handler: on a machine without a sound card, nine lines every start before
// the game's own one. Unless asked to, the game hears them and says nothing of them.
const char DEBUG_SOUND[] = "CHARGE_DEBUG_SOUND";

bool debuggingSound() {
    const char* value = std::getenv(DEBUG_SOUND);
    return value && std::strcmp(value, "1") == 0;
}

extern "C" void hearAlsa(const char*, int, const char*, int, const char*, ...) {}

// Once the library has loaded its sound drivers, and ALSA with them: ALSA's lines go to the game.
void quietAlsa() {
    if (debuggingSound()) {
        return;
    }
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!alsa) {
        return;
    }
    typedef void (*ErrorHandler)(const char*, int, const char*, int, const char*, ...);
    typedef int (*SetErrorHandler)(ErrorHandler);
    if (SetErrorHandler set = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set(hearAlsa);
    }
    // The library's driver holds ALSA loaded until the end.
    dlclose(alsa);
}

// The window's title names the keys, where a player looks first.
const char WINDOW_TITLE[] = "charge: F is B, ESC quits";

// Set on the library's X event thread.
SharedFlag g_closeAsked(false);

void onCloseButton() { g_closeAsked = true; }

// The window's scale as the player's configuration asks, else the largest that fits; a scale
// whose window the screen cannot hold is said, and the largest that it holds taken. The full
// screen's, the largest that fits.
void scaleTheScreen() {
    int width = 0;
    int height = 0;
    if (get_desktop_resolution(&width, &height) != 0) {
        width = SCREEN_WIDTH;
        height = SCREEN_HEIGHT;
    }
    const int fitting = windowScaleFitting(width, height, SCREEN_WIDTH, SCREEN_HEIGHT);
    const int largest = fullScreenScaleFitting(width, height, SCREEN_WIDTH, SCREEN_HEIGHT);
    char instead[64];
    std::snprintf(instead, sizeof instead, "showing the window %d times as large, the largest that fits", fitting);
    int scale = readWholeSetting(CHARGE_SECTION, WINDOW_SCALE_KEY, 1, MAX_WINDOW_SCALE, fitting, instead);
    if (scale > largest) {
        char file[1024];
        if (!configFileName(file, sizeof file)) {
            std::snprintf(file, sizeof file, "the library's configuration");
        }
        std::fprintf(stderr, "charge: window_scale = %d in %s makes a window of %d x %d, larger than the screen's %d x "
                     "%d: showing it %d times as large, the largest that fits\n", scale, file, SCREEN_WIDTH * scale,
                     SCREEN_HEIGHT * scale, width, height, largest);
        scale = largest;
    }
    scaleScreens(scale, largest);
}

// F11, or Alt+Enter, switches between the window and the full screen: on the library's X event
// thread, as each key goes down (the X server's repeats of a held key are not presses).
bool g_switchKeyHeld = false;

void onKey(int scancode) {
    const int released = 0x80;
    const int code = scancode & ~released;
    const bool enter = code == KEY_ENTER || code == KEY_ENTER_PAD;
    if (code != KEY_F11 && !enter) {
        return;
    }
    if (scancode & released) {
        g_switchKeyHeld = false;
    } else if (!g_switchKeyHeld && (code == KEY_F11 || key[KEY_ALT] || key[KEY_ALTGR])) {
        g_switchKeyHeld = true;
        toggleFullScreen();
    }
}

// The lamp at each size for the task bar and the title bar, before the window is first shown.
void setWindowIcon() {
    XLOCK();
    const Atom icon = XInternAtom(_xwin.display, "_NET_WM_ICON", False);
    XChangeProperty(_xwin.display, _xwin.wm_window, icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(WINDOW_ICON), sizeof WINDOW_ICON / sizeof WINDOW_ICON[0]);
    XUNLOCK();
}

} // namespace

void printControls() {
    std::printf("keys: F is B; ESC or the window's close button quits; F11 or Alt+Enter switches between the window and "
                "the full screen; the arrow keys (the stick) and D, C, R, A, S (A, X, Y, L, R) are read but not "
                "used.\n");
    std::printf("gamepad: read through %s. Its BTN_SOUTH (the bottom face button) is B and its BTN_START "
                "START, which quits; its left stick, or its d-pad, is the stick; a pad plugged in while the game "
                "runs is taken within a second. [charge] pad_b = BTN_... and pad_start = BTN_... in ~/.allegrorc "
                "choose other buttons by the kernel's names (BTN_EAST, BTN_TR2, ...).\n", padReaderHere());
    const int pace = builtFramesPerSecond();
    if (pace > 0) {
        std::printf("It plays at %d frames a second", pace);
    } else {
        std::printf("It plays unpaced, as fast as the machine draws");
    }
    std::printf(" unless ~/.allegrorc says otherwise ([charge] frames_per_second = N, 0 unpaced); there too "
                "[sound] digi_volume = 0 to 255 sets the volume.\n");
    if (CHARGE_BUILD_WINDOWED) {
        std::printf("The window is 320 x 240 times the largest whole N that fits in three quarters of the screen's "
                    "height; [charge] window_scale = N in ~/.allegrorc sets N (1 to %d, 1 is 320 x 240).\n",
                    MAX_WINDOW_SCALE);
    } else {
        std::printf("The picture fills the screen's height by the largest whole N, each pixel N x N; in a window "
                    "(gfx_card = XWIN) [charge] window_scale = N in ~/.allegrorc sets N (1 to %d).\n",
                    MAX_WINDOW_SCALE);
    }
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
    // Before the library makes its window: it gives the class to the window the window manager sees
    // only then. The class names the game, as the menu entry's StartupWMClass says. The icon is the
    // lamp's, set as a property; none of the library's, whose colours would hold up the quit.
    xwin_set_window_name("charge", "Charge");
    allegro_icon = NULL;
    takeTheBackgroundThread();
    takeTheTimerThread();
    endWhenTheDisplayGoes();
    if (allegro_init() == 0) {
        if (system_driver->id == SYSTEM_XWINDOWS) {
            readTheDisplayQuietly();
            quietAlsa();
            set_window_title(WINDOW_TITLE);
            checkThePlayersSettings();
            setWindowIcon();
            scaleTheScreen();
            set_close_button_callback(onCloseButton);
            keyboard_lowlevel_callback = onKey;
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

const char* playingWithoutSound() { return "no sound card: playing without sound"; }

const char* whyNoSound(const char* why) { return debuggingSound() ? why : ""; }

void warnOfAStrobe(const char* interval) {
    char line[256];
    if (strobeWarning(std::atoi(interval), line, sizeof line)) {
        std::fputs(line, stderr);
    }
}

void giveConsoleBack() {}

void beforeEndingBySignal() {}
