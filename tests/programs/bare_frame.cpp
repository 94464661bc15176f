// The bare loop's frame.
#include "bare_frame.h"

#include "frame.h"

// Every sprite is chosen here from the game's state, so drawBareFrame only has to draw. A charge
// equal to a lamp's greenFrom already lights that lamp.
BareLoop bareLoopOf(const Game& game) {
    BareLoop bare;
    bare.buffer = game.buffer;
    bare.display = game.display;
    bare.background = game.background;
    for (int i = 0; i < LAMP_COUNT; ++i) {
        bare.lamps[i] = game.charge >= LAMPS[i].greenFrom ? game.greenLamp : game.redLamp;
    }
    bare.light = g_lightGreen ? game.greenLamp : game.redLamp;
    // Only the low 32 bits are kept, as the counter prints them: a charge of 2^32 + 7 shows as 7.
    bare.charge = static_cast<unsigned>(game.charge & 0xFFFFFFFFu);
    return bare;
}

void drawBareFrame(const BareLoop& bare) {
    const int black = makecol(0, 0, 0);
    // The black fill comes first, so black shows, not the last frame, wherever the background
    // sprite is transparent.
    rectfill(bare.buffer, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, black);
    draw_sprite(bare.buffer, bare.background, 0, 0);
    for (int i = 0; i < LAMP_COUNT; ++i) {
        draw_sprite(bare.buffer, bare.lamps[i], LAMPS[i].x, LAMPS[i].y);
    }
    // Colour -1 draws the hint with no box behind it. It goes over the lamps and under the light.
    textout_centre_ex(bare.buffer, font, HINT, HINT_CENTRE_X, HINT_TOP_Y, black, -1);
    draw_sprite(bare.buffer, bare.light, LIGHT_X, LIGHT_Y);
    textprintf_ex(bare.buffer, font, COUNTER_X, COUNTER_Y, black, -1, "Charge: %u", bare.charge);
    blit(bare.buffer, bare.display, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}
