// Draws the game's frames with its own drawing code and art, on a memory bitmap with no screen,
// timer or sound, and writes each as 320 x 240 RGB565 pixels, little-endian, row by row from the
// top. Built for the handheld (run under qemu-arm) and for a desktop, it must write the same bytes.
// Plain C++98: the handheld's own compiler builds it.
//   frame_dump OUT_DIR   run where data/ is; elsewhere, every image is a stand-in
// Writes OUT_DIR/charge-<charge>-<red|green>.rgb565 for each state it draws.
#include <allegro.h>
#include <errno.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>

#include "assets.h"
#include "frame.h"

namespace {

const uint64_t CHARGES[] = {0, 199, 200, 1199, 1200, 70000};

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: frame_dump OUT_DIR\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "frame_dump: cannot start the library\n");
        return 1;
    }
    // With no screen the library picks no pixel format: take the handheld's, RGB565.
    _rgb_r_shift_16 = 11;
    _rgb_g_shift_16 = 5;
    _rgb_b_shift_16 = 0;
    set_color_depth(16);
    BITMAP* frame = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    const FrameArt art = {loadBackground(), loadGreenLamp(), loadRedLamp()};
    int status = frame && art.background && art.greenLamp && art.redLamp ? 0 : 1;
    for (size_t i = 0; status == 0 && i < sizeof CHARGES / sizeof CHARGES[0]; ++i) {
        for (int green = 0; status == 0 && green <= 1; ++green) {
            drawFrame(frame, art, CHARGES[i], green != 0);
            char path[4096];
            std::snprintf(path, sizeof path, "%s/charge-%lu-%s.rgb565", argv[1],
                          static_cast<unsigned long>(CHARGES[i]), green ? "green" : "red");
            if (!writeFrame(frame, path)) {
                std::fprintf(stderr, "frame_dump: cannot write %s\n", path);
                status = 1;
            }
        }
    }
    destroy_bitmap(art.redLamp);
    destroy_bitmap(art.greenLamp);
    destroy_bitmap(art.background);
    destroy_bitmap(frame);
    return status;
}
END_OF_MAIN()
