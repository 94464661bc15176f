// One frame: every colour is black, every image a sprite (magenta is transparent).
#include "frame.h"

#include "rules.h"

const char HINT[] = "Hold B while green";

namespace {

void drawSprite(BITMAP* target, BITMAP* sprite, int x, int y) {
    if (sprite) {
        draw_sprite(target, sprite, x, y);
    }
}

} // namespace

void drawFrame(BITMAP* target, const FrameArt& art, uint64_t charge, bool lightGreen) {
    const int black = makecol(0, 0, 0);
    // Black goes under everything, so where no background is drawn the frame is black.
    rectfill(target, 0, 0, target->w, target->h, black);
    drawSprite(target, art.background, 0, 0);
    for (int i = 0; i < LAMP_COUNT; ++i) {
        const Lamp& lamp = LAMPS[i];
        // A lamp shows green once charge reaches its greenFrom, and red before that.
        drawSprite(target, charge >= lamp.greenFrom ? art.greenLamp : art.redLamp, lamp.x, lamp.y);
    }
    textout_centre_ex(target, font, HINT, HINT_CENTRE_X, HINT_TOP_Y, black, -1);
    drawSprite(target, lightGreen ? art.greenLamp : art.redLamp, LIGHT_X, LIGHT_Y);
    // Only the low 32 bits fit %u: a charge of 4294967301 shows as 5.
    textprintf_ex(target, font, COUNTER_X, COUNTER_Y, black, -1, "Charge: %u",
                  static_cast<unsigned>(charge & 0xFFFFFFFFu));
}
