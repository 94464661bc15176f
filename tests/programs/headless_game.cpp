// The library headless and a game on memory bitmaps.
#include "headless_game.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>

#include "assets.h"

bool startHeadless(const char* program) {
    // SYSTEM_NONE starts the library with no screen, keyboard or timer. The library reports
    // through errno and registers its shutdown with atexit.
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "%s: cannot start the library\n", program);
        return false;
    }
    // With no screen the library picks no pixel format: take the handheld's.
    _rgb_r_shift_16 = 11;
    _rgb_g_shift_16 = 5;
    _rgb_b_shift_16 = 0;
    // The depth applies to bitmaps made after this call, such as the display and the game's
    // buffer.
    set_color_depth(16);
    return true;
}

namespace {

GameParts partsOn(BITMAP* display, const char* device) {
    GameParts parts;
    parts.art.background = loadBackground();
    parts.art.greenLamp = loadGreenLamp();
    parts.art.redLamp = loadRedLamp();
    parts.pad = new GpioPad(device);
    parts.display = display;
    return parts;
}

} // namespace

HeadlessGame::HeadlessGame(const char* device)
    : display_(create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT)), game_(new Game(partsOn(display_, device))) {}

HeadlessGame::~HeadlessGame() {
    // The game goes first, while the display it draws on still exists.
    delete game_;
    destroy_bitmap(display_);
}

bool HeadlessGame::ready() const {
    // A bitmap that create_bitmap or the loaders could not make is null, and any null here makes
    // the game unusable.
    return display_ && game_->buffer && game_->background && game_->greenLamp && game_->redLamp;
}
