// The published blit that the handheld's memory model is fitted to: a 320 x 240 picture of 32-bit
// pixels converted to 16-bit RGB565 into a screen-sized target, FRAMES times, two pixels a word as
// a fast blit writes them. Counted under qemu-arm with the counting plugin, which costs the target
// as the screen.
//   blit_count FRAMES
// Plain C++98: the handheld's own compiler builds it.
#include <stdint.h>

#include <cstdio>
#include <cstdlib>

#include "count_screen.h"

namespace {

enum { WIDTH = 320, HEIGHT = 240, PIXELS = WIDTH * HEIGHT };

inline uint32_t rgb565(uint32_t pixel) {
    return ((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) | ((pixel >> 3) & 0x001F);
}

void blit(const uint32_t* source, uint32_t* screen) {
    for (int i = 0; i < PIXELS; i += 2) {
        screen[i / 2] = rgb565(source[i]) | rgb565(source[i + 1]) << 16;
    }
}

} // namespace

int main(int argc, char** argv) {
    const long frames = argc == 2 ? std::atol(argv[1]) : -1;
    if (frames < 0) {
        std::fprintf(stderr, "usage: blit_count FRAMES\n");
        return 2;
    }
    uint32_t* source = new uint32_t[PIXELS];
    uint32_t* screen = new uint32_t[PIXELS / 2];
    for (int i = 0; i < PIXELS; ++i) {
        source[i] = static_cast<uint32_t>(i) * 2654435761u;
    }
    nameTheScreen(screen, PIXELS * 2);
    for (long f = 0; f < frames; ++f) {
        blit(source, screen);
    }
    // What was drawn, so that the loop is not optimised away.
    uint32_t sum = 0;
    for (int i = 0; i < PIXELS / 2; ++i) {
        sum += screen[i];
    }
    delete[] screen;
    delete[] source;
    return sum == 1 ? 3 : 0;
}
