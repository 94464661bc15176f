// A fixed number of frames on memory bitmaps with no screen, timer or sound, for counting what a
// frame costs on the handheld's processor (under qemu-arm with a counting plugin):
//   frame_count game FRAMES   the game's own frame pipeline: handleInput (the reader polled with no
//                             device, the charge rule, the quit check), draw (with the fanfare
//                             latch) and present
//   frame_count bare FRAMES   the bare loop: the same library calls in the same order on the same
//                             bitmaps, with none of the game around them
//   frame_count fill FRAMES   what charge-measure times for memory_fill_ms: the library's
//                             clear_to_color on a 320 x 240 16-bit memory bitmap
// The display, where present() shows the frame, is named to the counting plugin as the screen. Run
// where data/ is. Plain C++98: the handheld's own compiler builds it.
#include <allegro.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bare_frame.h"
#include "count_screen.h"
#include "headless_game.h"

namespace {

// A charge that lights some lamps and leaves others red, as in the middle of a climb.
const uint64_t CHARGE = 700;

} // namespace

int main(int argc, char** argv) {
    const bool game = argc == 3 && std::strcmp(argv[1], "game") == 0;
    const bool fill = argc == 3 && std::strcmp(argv[1], "fill") == 0;
    if (argc != 3 || (!game && !fill && std::strcmp(argv[1], "bare") != 0) || std::atol(argv[2]) < 0) {
        std::fprintf(stderr, "usage: frame_count game|bare|fill FRAMES\n");
        return 2;
    }
    if (!startHeadless("frame_count")) {
        return 1;
    }
    if (fill) {
        BITMAP* bitmap = create_bitmap_ex(16, 320, 240);
        if (!bitmap) {
            std::fprintf(stderr, "frame_count: no memory for the bitmap\n");
            return 1;
        }
        for (long i = 0, frames = std::atol(argv[2]); i < frames; ++i) {
            clear_to_color(bitmap, i % 2 ? 0x5AA5 : 0xA55A);
        }
        destroy_bitmap(bitmap);
        return 0;
    }
    HeadlessGame headless;
    if (!headless.ready()) {
        std::fprintf(stderr, "frame_count: no memory for the bitmaps\n");
        return 1;
    }
    Game& g = headless.game();
    g.charge = CHARGE;
    BITMAP* display = headless.display();
    nameTheScreen(display->line[0], static_cast<unsigned long>(display->line[display->h - 1] - display->line[0]) +
                                        static_cast<unsigned long>(display->w) * 2);
    const long frames = std::atol(argv[2]);
    if (game) {
        for (long i = 0; i < frames; ++i) {
            g.handleInput();
            g.draw();
            g.present();
        }
    } else {
        const BareLoop bare = bareLoopOf(g);
        for (long i = 0; i < frames; ++i) {
            drawBareFrame(bare);
        }
    }
    return 0;
}
END_OF_MAIN()
