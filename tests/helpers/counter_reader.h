// Reads the game's counter, "Charge: N" at (5, 5) in black in the library's 8 x 8 font, back from a
// frame's pixels, by the glyphs the library itself draws.
#ifndef CHARGE_TEST_COUNTER_READER_H
#define CHARGE_TEST_COUNTER_READER_H

#include <functional>
#include <optional>

// BLACK tells whether the frame's pixel at (x, y) is black. Nothing when no number stands there.
std::optional<unsigned long> readCounter(const std::function<bool(int x, int y)>& black);

#endif
