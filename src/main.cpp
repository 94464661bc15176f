// charge: start-up, the frame loop and shut-down.
#include <allegro.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "game.h"
#include "interval.h"
#include "platform.h"
#include "rules.h"
#include "settings.h"
#include "stop_signals.h"

namespace {

enum { EXIT_USAGE = 2 };

// Ctrl-C or kill ends the game the way ESC does, after its frame; a handler may only set a flag.
volatile sig_atomic_t g_stopSignal = 0;

extern "C" void stopOnSignal(int signalNumber) { g_stopSignal = signalNumber; }

// Once everything is released: end by that same signal, so the shell sees 130 or 143.
void endByStopSignal() {
    const int signalNumber = g_stopSignal;
    if (signalNumber != 0) {
        beforeEndingBySignal();
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
    }
}

int fail(const char* what, const char* detail) {
    std::fprintf(stderr, "charge: %s%s%s\n", what, *detail ? ": " : "", detail);
    return EXIT_FAILURE;
}

// From the library's start to its shut-down: the game, its frame loop, and the status to end with.
int play(const char* interval) {
    if (!startLibrary()) {
        return EXIT_FAILURE;
    }
    // After the library's own handlers (its crash handlers put the console back, and stay).
    handleStopSignals(stopOnSignal);
    install_keyboard();
    // Autodetection that opens no driver still succeeds, with the silent one: say so either way.
    if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, NULL) != 0) {
        fail(playingWithoutSound(), whyNoSound(allegro_error));
    } else if (digi_driver->id == DIGI_NONE) {
        // The player's own choice is no fault.
        if (get_config_id("sound", "digi_card", DIGI_AUTODETECT) == DIGI_NONE) {
            sayWhatASettingChose("sound off", "sound", "digi_card");
        } else {
            fail(playingWithoutSound(), whyNoSound("no sound driver could be opened"));
        }
    }
    set_color_depth(16);
    if (set_gfx_mode(screenCard(), 320, 240, 0, 0) != 0) {
        const int status = fail("cannot set a 320 x 240 16-bit screen", allegro_error);
        allegro_exit();
        return status;
    }
    g_intervalMs = std::atoi(interval);

    Game* game = new Game;
    {
        FramePace pace;
        g_running = true;
        while (g_running && !g_stopSignal && !closeAsked()) {
            pace.waitForSlot();
            game->handleInput();
            game->draw();
            game->present();
        }
    }
    delete game;

    allegro_exit();
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
    const char* interval = argc > 1 ? argv[1] : NULL;
    if (asksForHelp(interval)) {
        std::printf("%s\nHold B while the light is green: the charge climbs and lights the lamps, and a fanfare plays "
                    "at %lu; B while it is red empties it.\n",
                    USAGE, static_cast<unsigned long>(FANFARE_CHARGE));
        printControls();
        std::printf("The game loads its art and sounds from data/ in the folder it is started in.\n");
        return 0;
    }
    if (isUnknownOption(interval)) {
        std::fprintf(stderr, "charge: unknown option %s (%s)\n", interval, USAGE);
        return EXIT_USAGE;
    }
    if (const char* problem = intervalProblem(interval)) {
        std::fprintf(stderr, "charge: %s (%s)\n", problem, USAGE);
        return EXIT_USAGE;
    }

    warnOfAStrobe(interval);
    int status = EXIT_SUCCESS;
    if (!takeConsole(status)) {
        return status;
    }
    status = play(interval);
    giveConsoleBack();
    endByStopSignal();
    return status;
}
END_OF_MAIN()
