// The digits' glyphs come from the library's own font, drawn on a memory bitmap with no screen.
#include "counter_reader.h"

#include <allegro.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

// The counter's digits start after the label's 8 characters, each character 8 pixels wide.
constexpr int GLYPH = 8, COUNTER_X = 5, COUNTER_Y = 5, LABEL = 8; // "Charge: "
using Glyph = std::array<std::uint8_t, GLYPH>;                    // a row of bits per line

const std::array<Glyph, 10>& digits() {
    // The glyph table is built once, on the first call, and kept for every later read.
    static const std::array<Glyph, 10> glyphs = [] {
        std::array<Glyph, 10> g{};
        // The library is started only if nothing has started it yet.
        if (!system_driver) {
            install_allegro(SYSTEM_NONE, &errno, std::atexit);
        }
        BITMAP* bmp = create_bitmap_ex(8, GLYPH * 10, GLYPH);
        clear_to_color(bmp, 0);
        // Only the text is drawn in colour 1; the background of -1 leaves the cleared 0 pixels
        // alone.
        textout_ex(bmp, font, "0123456789", 0, 0, 1, -1);
        for (int d = 0; d < 10; ++d) {
            for (int y = 0; y < GLYPH; ++y) {
                for (int x = 0; x < GLYPH; ++x) {
                    // Bit x of row y is set where the glyph has ink.
                    g[d][y] |= (getpixel(bmp, d * GLYPH + x, y) == 1) << x;
                }
            }
        }
        destroy_bitmap(bmp);
        return g;
    }();
    return glyphs;
}

} // namespace

std::optional<unsigned long> readCounter(const std::function<bool(int x, int y)>& black) {
    unsigned long value = 0;
    int count = 0;
    for (int cell = 0; cell < 10; ++cell) {
        Glyph seen{};
        // Cell 0 starts at x = 5 + 8 * 8 = 69, and cell 1 at 77.
        const int left = COUNTER_X + (LABEL + cell) * GLYPH;
        for (int y = 0; y < GLYPH; ++y) {
            for (int x = 0; x < GLYPH; ++x) {
                seen[y] |= black(left + x, COUNTER_Y + y) << x;
            }
        }
        int digit = -1;
        for (int d = 0; d < 10; ++d) {
            if (seen == digits()[d]) {
                digit = d;
            }
        }
        // The number ends at the first cell that matches no digit.
        if (digit < 0) {
            break;
        }
        value = value * 10 + static_cast<unsigned long>(digit);
        ++count;
    }
    // If even the first cell holds no digit, there is no number.
    return count > 0 ? std::optional<unsigned long>(value) : std::nullopt;
}
