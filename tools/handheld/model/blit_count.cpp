// The published blits that the handheld's memory model is solved from, as they were run: a
// 320 x 240 picture of 32-bit pixels converted to 16-bit RGB565 into a software surface, in
// ordinary cached memory, FRAMES times. Loops of the published loops' shapes, each reading 8 pixels
// with one LDM and writing their 4 words with one STM:
//   blit_count stm12 FRAMES   the wiki's: 12 instructions a pixel, 8 pixels an iteration (96
//                             instructions, loop and transfers counted)
//   blit_count stm8 FRAMES    the forum's FastBlitV2: 8 instructions a pixel, 16 pixels an iteration
//                             (126: two LDMs of 8 pixels, each half's 4 words stored by its own STM
//                             before the next LDM, since an STM of all 8 would need 12 registers
//                             live beside the pointers; one SUBS and BNE)
//   blit_count stm8x8 FRAMES  the same 8 instructions a pixel in the 12-instruction loop's shape, 8
//                             pixels an iteration (64)
//   blit_count stm24|stm16|stm16x8 FRAMES
//                             those loops with twice their instructions (each pair converted twice,
//                             and 4 moves for the loop's own), for the tests: the model must not
//                             reproduce the published blits with them
//   blit_count plain FRAMES   the plain loop charge-measure times for memory_blit_ms
//                             (blitToRgb565, src/measure.cpp), for a handheld's measured file
//   blit_count copy FRAMES    and, for a handheld's measured screen_copy_ms, one 153,600-byte
//                             memcpy from a cached buffer into a target named as the screen
// Their instructions are all single-cycle data operations but the LDMs, the STMs and the loop's
// branch, so they differ in the core's cycles and by nothing in their memory traffic but where the
// STMs fall: the 16-pixel loop's first STM has an LDM right behind it.
// Counted under qemu-arm with the counting plugin; the target is not named to it as the screen.
// Plain C++98 and ARM code: the handheld's own compiler builds it.
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "count_screen.h"
#include "measure.h"

namespace {

enum { WIDTH = 320, HEIGHT = 240, PIXELS = WIDTH * HEIGHT, LINE = 32 };

// A surface starting on a cache line, so that each LDM reads one line: where a line fill falls in
// the loop is then the loop's, not the allocator's.
template <typename T> T* onALine(unsigned char* block) {
    return reinterpret_cast<T*>(block + (LINE - reinterpret_cast<uintptr_t>(block) % LINE) % LINE);
}

} // namespace

// The loops (SOURCE, TARGET, ITERATIONS): r4 to r11 hold the 8 pixels read, and each pair's word is
// made in r3 (the low pixel) and r12 (the high one), r12 and lr the scratch, then written over the
// pair's first pixel.
extern "C" void blit12(const uint32_t* source, uint32_t* target, int iterations);
extern "C" void blit8(const uint32_t* source, uint32_t* target, int iterations);
extern "C" void blit8x8(const uint32_t* source, uint32_t* target, int iterations);
extern "C" void blit24(const uint32_t* source, uint32_t* target, int iterations);
extern "C" void blit16(const uint32_t* source, uint32_t* target, int iterations);
extern "C" void blit16x8(const uint32_t* source, uint32_t* target, int iterations);

#if defined(__arm__)
// One pixel in 11: each component shifted down to bit 0, masked, cut to its width and put in place.
#define PIXEL12(P, ACC, T) \
    "mov " ACC ", " P ", lsr #16\n" \
    "and " ACC ", " ACC ", #0xFF\n" \
    "mov " ACC ", " ACC ", lsr #3\n" \
    "mov " ACC ", " ACC ", lsl #11\n" \
    "mov " T ", " P ", lsr #8\n" \
    "and " T ", " T ", #0xFF\n" \
    "mov " T ", " T ", lsr #2\n" \
    "orr " ACC ", " ACC ", " T ", lsl #5\n" \
    "and " T ", " P ", #0xFF\n" \
    "mov " T ", " T ", lsr #3\n" \
    "orr " ACC ", " ACC ", " T "\n"
// One pixel in 7: each component's bits taken where they lie.
#define PIXEL8(P, ACC, T) \
    "mov " ACC ", " P ", lsr #19\n" \
    "mov " ACC ", " ACC ", lsl #11\n" \
    "mov " T ", " P ", lsr #10\n" \
    "and " T ", " T ", #0x3F\n" \
    "orr " ACC ", " ACC ", " T ", lsl #5\n" \
    "and " T ", " P ", #0xF8\n" \
    "orr " ACC ", " ACC ", " T ", lsr #3\n"
// A pair in 2 pixels and 1 instruction more, which joins them into a word.
#define PAIR(PIXEL, LOW, HIGH) PIXEL(LOW, "r3", "r12") PIXEL(HIGH, "r12", "lr") "orr " LOW ", r3, r12, lsl #16\n"
// The pair twice, with 1 instruction more each time, and the loop's 4 instructions again as moves.
#define TWICE(PIXEL, LOW, HIGH) \
    PIXEL(LOW, "r3", "r12") PIXEL(HIGH, "r12", "lr") "orr lr, r3, r12, lsl #16\n" PAIR(PIXEL, LOW, HIGH)
#define MOVES "mov r3, r3\nmov r3, r3\nmov r3, r3\nmov r3, r3\n"
#define LOOP(NAME, PIXEL) LOOP_OF(NAME, PIXEL, PAIR, "", "")
// 8 pixels read, converted and written.
#define EIGHT(PIXEL, PAIR, EXTRA) \
    "ldmia r0!, {r4-r11}\n" EXTRA \
    PAIR(PIXEL, "r4", "r5") PAIR(PIXEL, "r6", "r7") PAIR(PIXEL, "r8", "r9") PAIR(PIXEL, "r10", "r11") \
    "stmia r1!, {r4, r6, r8, r10}\n"
// SECOND: empty for 8 pixels an iteration, or the next 8 again for 16.
#define LOOP_OF(NAME, PIXEL, PAIR, EXTRA, SECOND) \
    ".text\n.arm\n.align 2\n.global " NAME "\n.type " NAME ", %function\n" NAME ":\n" \
    "stmfd sp!, {r4-r11, lr}\n" \
    "1: " EIGHT(PIXEL, PAIR, EXTRA) SECOND \
    "subs r2, r2, #1\n" \
    "bne 1b\n" \
    "ldmfd sp!, {r4-r11, lr}\n" \
    "bx lr\n" \
    ".size " NAME ", . - " NAME "\n"
asm(LOOP("blit12", PIXEL12) LOOP_OF("blit8", PIXEL8, PAIR, "", EIGHT(PIXEL8, PAIR, "")) LOOP("blit8x8", PIXEL8)
    LOOP_OF("blit24", PIXEL12, TWICE, MOVES, "") LOOP_OF("blit16", PIXEL8, TWICE, MOVES, EIGHT(PIXEL8, TWICE, MOVES))
    LOOP_OF("blit16x8", PIXEL8, TWICE, MOVES, ""));
#else
// Elsewhere the same conversion in C++, so that every build has the program; only the handheld's
// code is counted.
namespace {

uint32_t rgb565(uint32_t pixel) {
    return ((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) | ((pixel >> 3) & 0x001F);
}

void blitC(const uint32_t* source, uint32_t* target, int iterations) {
    for (int i = 0; i < iterations * 4; ++i) {
        target[i] = rgb565(source[2 * i]) | rgb565(source[2 * i + 1]) << 16;
    }
}

} // namespace

extern "C" void blit12(const uint32_t* source, uint32_t* target, int iterations) { blitC(source, target, iterations); }
extern "C" void blit8(const uint32_t* source, uint32_t* target, int iterations) { blitC(source, target, 2 * iterations); }
extern "C" void blit8x8(const uint32_t* source, uint32_t* target, int iterations) { blitC(source, target, iterations); }
extern "C" void blit24(const uint32_t* source, uint32_t* target, int iterations) { blitC(source, target, iterations); }
extern "C" void blit16(const uint32_t* source, uint32_t* target, int iterations) { blitC(source, target, 2 * iterations); }
extern "C" void blit16x8(const uint32_t* source, uint32_t* target, int iterations) { blitC(source, target, iterations); }
#endif

int main(int argc, char** argv) {
    struct Loop {
        const char* name;
        void (*blit)(const uint32_t*, uint32_t*, int);
        int pixelsAnIteration;
    };
    static const Loop loops[] = {{"stm12", blit12, 8},  {"stm8", blit8, 16},     {"stm8x8", blit8x8, 8},
                                 {"stm24", blit24, 8},  {"stm16", blit16, 16},   {"stm16x8", blit16x8, 8},
                                 {"plain", 0, PIXELS}, {"copy", 0, 0}};
    const Loop* loop = 0;
    for (unsigned i = 0; argc == 3 && i < sizeof loops / sizeof loops[0]; ++i) {
        loop = std::strcmp(argv[1], loops[i].name) == 0 ? &loops[i] : loop;
    }
    if (!loop || std::atol(argv[2]) < 0) {
        std::fprintf(stderr, "usage: blit_count stm12|stm8|stm8x8|stm24|stm16|stm16x8|plain|copy FRAMES\n");
        return 2;
    }
    const bool copy = !loop->blit && loop->pixelsAnIteration == 0;
    const long frames = std::atol(argv[2]);
    if (copy) {
        unsigned char* buffer = new unsigned char[PIXELS * 2];
        unsigned char* screen = new unsigned char[PIXELS * 2];
        std::memset(buffer, 0x5A, PIXELS * 2);
        nameTheScreen(screen, PIXELS * 2);
        for (long f = 0; f < frames; ++f) {
            std::memcpy(screen, buffer, PIXELS * 2);
        }
        const bool copied = std::memcmp(screen, buffer, PIXELS * 2) == 0 || frames == 0;
        delete[] screen;
        delete[] buffer;
        return copied ? 0 : 1;
    }
    unsigned char* sourceBlock = new unsigned char[PIXELS * 4 + LINE];
    unsigned char* targetBlock = new unsigned char[PIXELS * 2 + LINE];
    uint32_t* source = onALine<uint32_t>(sourceBlock);
    uint32_t* target = onALine<uint32_t>(targetBlock);
    for (int i = 0; i < PIXELS; ++i) {
        source[i] = (static_cast<uint32_t>(i) * 2654435761u) & 0x00FFFFFF;
    }
    for (long f = 0; f < frames; ++f) {
        if (loop->blit) {
            loop->blit(source, target, PIXELS / loop->pixelsAnIteration);
        } else {
            blitToRgb565(source, target, PIXELS);
        }
    }
    // What was drawn, checked against the conversion, so that a wrong loop cannot pass unseen.
    for (int i = 0; i < PIXELS && frames > 0; ++i) {
        const uint32_t p = source[i];
        const uint32_t want = ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
        if (((target[i / 2] >> (16 * (i % 2))) & 0xFFFF) != want) {
            std::fprintf(stderr, "blit_count: pixel %d converted wrong\n", i);
            return 1;
        }
    }
    delete[] targetBlock;
    delete[] sourceBlock;
    return 0;
}
