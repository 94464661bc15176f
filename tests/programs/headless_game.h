// The game's own frame with no screen, timer, keyboard or sound: how the handheld's checks, the
// benchmarks and the frame-cost counts run it, on memory bitmaps. Plain C++98: the handheld's own
// compiler builds it.
#ifndef CHARGE_HEADLESS_GAME_H
#define CHARGE_HEADLESS_GAME_H

#include <allegro.h>

#include "game.h"

// Starts the library with no system driver, in 16-bit colour with the handheld's pixel format,
// RGB565; false, having said so for PROGRAM, when it cannot.
bool startHeadless(const char* program);

// A game made of the art from data/ in the working folder (stand-ins where it is missing), a reader
// on DEVICE, and a memory display of the screen's size that present() shows the frame on.
class HeadlessGame {
public:
    explicit HeadlessGame(const char* device = "/nonexistent/GPIO");
    ~HeadlessGame();

    // False when a bitmap could not be made.
    bool ready() const;
    Game& game() { return *game_; }
    BITMAP* display() const { return display_; }

private:
    BITMAP* display_;
    Game* game_;

    HeadlessGame(const HeadlessGame&);
    HeadlessGame& operator=(const HeadlessGame&);
};

#endif
