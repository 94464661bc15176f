// A fixed number of frames on a memory screen with no screen, timer or sound, for counting what a
// frame costs on the handheld's processor (under qemu-arm with a counting plugin):
//   frame_count game FRAMES   the game's own frame: the reader polled with no device, the charge
//                             rule, the quit check, the drawing with the fanfare latch, the present
//   frame_count bare FRAMES   the same library calls in the same order on the same bitmaps, with
//                             none of the game around them
// Run where data/ is. Plain C++98: the handheld's own compiler builds it.
#include <allegro.h>
#include <errno.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets.h"
#include "frame.h"
#include "gpio_pad.h"
#include "rules.h"

namespace {

// A charge that lights some lamps and leaves others red, as in the middle of a climb.
const uint64_t CHARGE = 700;

struct Screens {
    BITMAP* buffer;
    BITMAP* screen;
    FrameArt art;
};

// Returns whether quitting was asked for, so that nothing is optimised away.
bool gameFrames(const Screens& s, long frames) {
    GpioPad pad("/nonexistent/GPIO");
    pad.setMode(PAD_MODE_COMBINED);
    uint64_t charge = CHARGE;
    bool fanfarePlayed = true;
    bool quit = false;
    for (long i = 0; i < frames; ++i) {
        pad.poll();
        charge = chargeAfterFrame(charge, pad.isPressed(PAD_B), false);
        quit = quit || key[KEY_ESC] || pad.isPressed(PAD_START);
        drawFrame(s.buffer, s.art, charge, false);
        quit = quit || fanfareStarts(charge, fanfarePlayed);
        blit(s.buffer, s.screen, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    }
    return quit;
}

void bareFrames(const Screens& s, long frames) {
    BITMAP* lamps[LAMP_COUNT];
    for (int i = 0; i < LAMP_COUNT; ++i) {
        lamps[i] = CHARGE >= LAMPS[i].greenFrom ? s.art.greenLamp : s.art.redLamp;
    }
    for (long i = 0; i < frames; ++i) {
        const int black = makecol(0, 0, 0);
        rectfill(s.buffer, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, black);
        draw_sprite(s.buffer, s.art.background, 0, 0);
        for (int l = 0; l < LAMP_COUNT; ++l) {
            draw_sprite(s.buffer, lamps[l], LAMPS[l].x, LAMPS[l].y);
        }
        textout_centre_ex(s.buffer, font, HINT, HINT_CENTRE_X, HINT_TOP_Y, black, -1);
        draw_sprite(s.buffer, s.art.redLamp, LIGHT_X, LIGHT_Y);
        textprintf_ex(s.buffer, font, COUNTER_X, COUNTER_Y, black, -1, "Charge: %u", static_cast<unsigned>(CHARGE));
        blit(s.buffer, s.screen, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool game = argc == 3 && std::strcmp(argv[1], "game") == 0;
    if (argc != 3 || (!game && std::strcmp(argv[1], "bare") != 0) || std::atol(argv[2]) < 0) {
        std::fprintf(stderr, "usage: frame_count game|bare FRAMES\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "frame_count: cannot start the library\n");
        return 1;
    }
    set_color_depth(16);
    Screens s;
    s.buffer = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    s.screen = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    s.art.background = loadBackground();
    s.art.greenLamp = loadGreenLamp();
    s.art.redLamp = loadRedLamp();
    if (!s.buffer || !s.screen) {
        std::fprintf(stderr, "frame_count: no memory for the bitmaps\n");
        return 1;
    }
    const long frames = std::atol(argv[2]);
    int status = 0;
    if (game) {
        status = gameFrames(s, frames) ? 3 : 0;
    } else {
        bareFrames(s, frames);
    }
    destroy_bitmap(s.art.redLamp);
    destroy_bitmap(s.art.greenLamp);
    destroy_bitmap(s.art.background);
    destroy_bitmap(s.screen);
    destroy_bitmap(s.buffer);
    return status;
}
END_OF_MAIN()
