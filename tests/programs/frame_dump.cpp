// Draws the game's frames through its own frame pipeline (handleInput, draw, present) and art, on
// memory bitmaps with no screen, timer or sound, and writes each as 320 x 240 RGB565 pixels,
// little-endian, row by row from the top. Built for the handheld (run under qemu-arm) and for a
// desktop, it must write the same bytes. Plain C++98: the handheld's own compiler builds it.
//   frame_dump OUT_DIR   run where data/ is; elsewhere, every image is a stand-in
// Writes OUT_DIR/charge-<charge>-<red|green>.rgb565 for each state it draws.
#include <allegro.h>
#include <stdint.h>

#include <cstdio>

#include "headless_game.h"
#include "rules.h"

namespace {

// Either side of the second lamp's threshold and of the fanfare's, and far past both (above 16 bits).
const uint64_t CHARGES[] = {0, LAMPS[1].greenFrom - 1, LAMPS[1].greenFrom, FANFARE_CHARGE - 1, FANFARE_CHARGE, 70000};

bool writeFrame(BITMAP* frame, const char* path) {
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        return false;
    }
    bool written = true;
    for (int y = 0; y < frame->h; ++y) {
        for (int x = 0; x < frame->w; ++x) {
            const int pixel = getpixel(frame, x, y);
            const unsigned char bytes[2] = {static_cast<unsigned char>(pixel & 0xFF),
                                            static_cast<unsigned char>((pixel >> 8) & 0xFF)};
            written = written && std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
        }
    }
    return std::fclose(file) == 0 && written;
}

int dumpFrames(const char* outDir) {
    HeadlessGame headless;
    if (!headless.ready()) {
        std::fprintf(stderr, "frame_dump: no memory for the bitmaps\n");
        return 1;
    }
    Game& game = headless.game();
    for (size_t i = 0; i < sizeof CHARGES / sizeof CHARGES[0]; ++i) {
        for (int green = 0; green <= 1; ++green) {
            game.charge = CHARGES[i];
            g_lightGreen = green != 0;
            game.handleInput();
            game.draw();
            game.present();
            char path[4096];
            std::snprintf(path, sizeof path, "%s/charge-%lu-%s.rgb565", outDir,
                          static_cast<unsigned long>(CHARGES[i]), green ? "green" : "red");
            if (!writeFrame(headless.display(), path)) {
                std::fprintf(stderr, "frame_dump: cannot write %s\n", path);
                return 1;
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: frame_dump OUT_DIR\n");
        return 2;
    }
    if (!startHeadless("frame_dump")) {
        return 1;
    }
    return dumpFrames(argv[1]);
}
END_OF_MAIN()
