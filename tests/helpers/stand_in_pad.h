// The test's side of the stand-in gamepads (pad_shim.cpp): a FIFO that the library's joystick driver
// reads as /dev/input/js0, with the events the kernel's joystick API would give for the pad; and a
// folder that stands in for /dev/input, whose event devices are pads shaped as the kernel's own
// drivers make them, fed struct input_event records as the kernel writes them.
#ifndef CHARGE_TEST_STAND_IN_PAD_H
#define CHARGE_TEST_STAND_IN_PAD_H

#include <cstdlib>
#include <string>
#include <vector>

#include "test_env.h"

class StandInPad {
public:
    // A pad of eight axes, as the common pads have (two sticks, two triggers and the hat last), and
    // eleven buttons; MAP, the kernel's button map of it (its buttons' codes in the joystick API's
    // order), or none.
    explicit StandInPad(int axes = 8, int buttons = 11, std::vector<int> map = {})
        : axes_(axes), buttons_(buttons), map_(std::move(map)) {}

    bool ready() const { return fifo_.ready(); }

    // The button held down or let go.
    bool press(int button, bool down = true) const;
    // An axis moved to VALUE, -32767 to 32767.
    bool move(int axis, int value) const;

    // The environment that points the shim at this pad, as NAME=VALUE words.
    std::vector<std::string> environment() const;
    // The same, in this process, for a shim linked into the test.
    void pointTheShimHere() const;
    // No pad at all, whatever this machine has plugged in.
    static void noPad() { setenv("CHARGE_TEST_PAD", "", 1); }
    static void forget() {
        unsetenv("CHARGE_TEST_PAD");
        unsetenv("CHARGE_TEST_PAD_AXES");
        unsetenv("CHARGE_TEST_PAD_BUTTONS");
        unsetenv("CHARGE_TEST_PAD_MAP");
    }

private:
    FifoDevice fifo_;
    int axes_, buttons_;
    std::vector<int> map_;
};

// The pads as the kernel's drivers make them, each with its codes, ranges and name.
enum class PadModel {
    Xbox360,    // xpad: the d-pad a hat, the sticks -32768 to 32767
    DualSense,  // hid-playstation: the sticks 0 to 255, R2 the joystick API's button 7
    DualShock3, // hid-sony: the d-pad as BTN_DPAD_*, the sticks 0 to 255
    SwitchPro,  // hid-nintendo: B at the bottom (BTN_SOUTH) where Nintendo prints it, ZL button 7
    Keyboard,   // an event device that is no pad: keys, no gamepad buttons
};

// A pad's buttons and axes by what they are; the kernel's codes are the shape's.
enum class PadControl {
    South, East, North, West, L1, R1, L2, R2, Select, Start, Mode, LeftThumb, RightThumb,
    DpadUp, DpadDown, DpadLeft, DpadRight,
};
enum class PadAxis { LeftX, LeftY, RightX, RightY, HatX, HatY };

const char* nameOf(PadModel model);
bool has(PadModel model, PadControl control);
bool has(PadModel model, PadAxis axis);
// The kernel's code of a control, whichever pad has it.
int codeOf(PadControl control);
// An axis's ends and its centre, as the pad's driver gives them.
struct AxisRange {
    int min, max, centre;
};
AxisRange rangeOf(PadModel model, PadAxis axis);
// The pad's buttons in the joystick API's order, as its kernel's button map gives them.
std::vector<int> buttonMapOf(PadModel model);

// A folder standing in for /dev/input.
class StandInInput {
public:
    const std::string& path() const { return dir_.path(); }
    std::vector<std::string> environment() const { return {"CHARGE_TEST_INPUT=" + path()}; }
    void pointTheShimHere() const { setenv("CHARGE_TEST_INPUT", path().c_str(), 1); }
    static void forget() { unsetenv("CHARGE_TEST_INPUT"); }

private:
    TempDir dir_;
};

// A pad plugged in as event device eventNUMBER of INPUT, until it is pulled out or destroyed.
class StandInEventPad {
public:
    StandInEventPad(const StandInInput& input, int number, PadModel model);
    ~StandInEventPad() { pullOut(); }
    StandInEventPad(const StandInEventPad&) = delete;
    StandInEventPad& operator=(const StandInEventPad&) = delete;

    bool ready() const { return writer_ >= 0; }
    PadModel model() const { return model_; }
    // A button down or up, then the report that ends the kernel's packet.
    bool press(PadControl control, bool down = true) const;
    // An axis to VALUE, then the report.
    bool move(PadAxis axis, int value) const;
    // The axis to its low end, its centre or its high end: -1, 0 or 1.
    bool lean(PadAxis axis, int towards) const;
    // Its end closed and its node gone, as the kernel's removal does it.
    void pullOut();

private:
    bool send(int type, int code, int value) const;

    PadModel model_;
    std::string node_, description_;
    int writer_ = -1;
};

#endif
