// The test's side of the stand-in gamepad (pad_shim.cpp): a FIFO that the library's joystick driver
// reads as /dev/input/js0, and the events the kernel's joystick API would give for the pad.
#ifndef CHARGE_TEST_STAND_IN_PAD_H
#define CHARGE_TEST_STAND_IN_PAD_H

#include <cstdlib>
#include <string>
#include <vector>

#include "test_env.h"

class StandInPad {
public:
    // A pad of eight axes, as the common pads have (two sticks, two triggers and the hat last), and
    // eleven buttons.
    explicit StandInPad(int axes = 8, int buttons = 11) : axes_(axes), buttons_(buttons) {}

    bool ready() const { return fifo_.ready(); }

    // The button held down or let go.
    bool press(int button, bool down = true) const;
    // An axis moved to VALUE, -32767 to 32767.
    bool move(int axis, int value) const;

    // The environment that points the shim at this pad, as NAME=VALUE words.
    std::vector<std::string> environment() const {
        return {std::string("CHARGE_TEST_PAD=") + fifo_.path(), "CHARGE_TEST_PAD_AXES=" + std::to_string(axes_),
                "CHARGE_TEST_PAD_BUTTONS=" + std::to_string(buttons_)};
    }
    // The same, in this process, for a shim linked into the test.
    void pointTheShimHere() const {
        setenv("CHARGE_TEST_PAD", fifo_.path(), 1);
        setenv("CHARGE_TEST_PAD_AXES", std::to_string(axes_).c_str(), 1);
        setenv("CHARGE_TEST_PAD_BUTTONS", std::to_string(buttons_).c_str(), 1);
    }
    // No pad at all, whatever this machine has plugged in.
    static void noPad() { setenv("CHARGE_TEST_PAD", "", 1); }
    static void forget() {
        unsetenv("CHARGE_TEST_PAD");
        unsetenv("CHARGE_TEST_PAD_AXES");
        unsetenv("CHARGE_TEST_PAD_BUTTONS");
    }

private:
    FifoDevice fifo_;
    int axes_, buttons_;
};

#endif
