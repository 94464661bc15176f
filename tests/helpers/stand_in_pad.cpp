// The stand-in pads' events and shapes. Apart from the library's header: the kernel's input header
// names keys as the library does (KEY_F), with other numbers.
#include "stand_in_pad.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <fstream>
#include <map>
#include <utility>

namespace {

// Fills one joystick-API record, with its time left zero, and writes it whole to the FIFO. The
// value is cast to 16 bits, so values outside -32768 to 32767 wrap.
bool sendJs(const FifoDevice& fifo, int type, int number, int value) {
    js_event event{};
    event.value = static_cast<__s16>(value);
    event.type = static_cast<__u8>(type);
    event.number = static_cast<__u8>(number);
    return fifo.send(&event, sizeof event);
}

// One abs axis in the order the description file lists it: its code, its starting value (which
// rangeOf reports as the centre), its two ends, then fuzz and flat.
struct Axis {
    int code, value, min, max, fuzz, flat;
};

// A model's name, the four identity numbers written as the description's hex id line, its buttons
// keyed by control with their kernel codes, and its axes.
struct Shape {
    const char* name;
    unsigned bus, vendor, product, version;
    std::map<PadControl, int> buttons;
    std::map<PadAxis, Axis> axes;
};

// Built on first use: the tests' own tables of pads are made from them before main.
const std::map<PadControl, int>& codes() {
    static const std::map<PadControl, int> CODES = {
    {PadControl::South, BTN_SOUTH},       {PadControl::East, BTN_EAST},         {PadControl::North, BTN_NORTH},
    {PadControl::West, BTN_WEST},         {PadControl::L1, BTN_TL},             {PadControl::R1, BTN_TR},
    {PadControl::L2, BTN_TL2},            {PadControl::R2, BTN_TR2},            {PadControl::Select, BTN_SELECT},
    {PadControl::Start, BTN_START},       {PadControl::Mode, BTN_MODE},         {PadControl::LeftThumb, BTN_THUMBL},
    {PadControl::RightThumb, BTN_THUMBR}, {PadControl::DpadUp, BTN_DPAD_UP},    {PadControl::DpadDown, BTN_DPAD_DOWN},
    {PadControl::DpadLeft, BTN_DPAD_LEFT}, {PadControl::DpadRight, BTN_DPAD_RIGHT},
    };
    return CODES;
}

// Looks each control up in the shared code table; at() throws std::out_of_range for a control
// missing from it, and a control listed twice is kept once.
std::map<PadControl, int> buttons(std::initializer_list<PadControl> controls) {
    std::map<PadControl, int> chosen;
    for (PadControl c : controls) {
        chosen[c] = codes().at(c);
    }
    return chosen;
}

using C = PadControl;

// As each driver sets its pad up (Linux 6.1): xpad.c's xpad_common_btn, xpad360_btn and
// xpad_set_up_abs; hid-playstation.c's ps_gamepad_create; hid-sony.c's sixaxis_keymap and
// sixaxis_absmap, over HID's 0 to 255; hid-nintendo.c's joycon_input_create for the Pro Controller.
const std::map<PadModel, Shape>& shapes() {
    // The Keyboard entry has no buttons or axes here: buttonMapOf gives it KEYBOARD_KEYS instead,
    // and its description gets no abs lines.
    static const std::map<PadModel, Shape> SHAPES = {
    {PadModel::Xbox360,
     {"Microsoft X-Box 360 pad", 0x3, 0x045e, 0x028e, 0x0114,
      buttons({C::South, C::East, C::North, C::West, C::Start, C::Select, C::LeftThumb, C::RightThumb, C::L1, C::R1,
               C::Mode}),
      {{PadAxis::LeftX, {ABS_X, 0, -32768, 32767, 16, 128}},
       {PadAxis::LeftY, {ABS_Y, 0, -32768, 32767, 16, 128}},
       {PadAxis::RightX, {ABS_RX, 0, -32768, 32767, 16, 128}},
       {PadAxis::RightY, {ABS_RY, 0, -32768, 32767, 16, 128}},
       {PadAxis::HatX, {ABS_HAT0X, 0, -1, 1, 0, 0}},
       {PadAxis::HatY, {ABS_HAT0Y, 0, -1, 1, 0, 0}}}}},
    {PadModel::DualSense,
     {"Sony Interactive Entertainment DualSense Wireless Controller", 0x3, 0x054c, 0x0ce6, 0x8111,
      buttons({C::West, C::North, C::East, C::South, C::L1, C::R1, C::L2, C::R2, C::Select, C::Start, C::LeftThumb,
               C::RightThumb, C::Mode}),
      {{PadAxis::LeftX, {ABS_X, 128, 0, 255, 0, 0}},
       {PadAxis::LeftY, {ABS_Y, 128, 0, 255, 0, 0}},
       {PadAxis::RightX, {ABS_RX, 128, 0, 255, 0, 0}},
       {PadAxis::RightY, {ABS_RY, 128, 0, 255, 0, 0}},
       {PadAxis::HatX, {ABS_HAT0X, 0, -1, 1, 0, 0}},
       {PadAxis::HatY, {ABS_HAT0Y, 0, -1, 1, 0, 0}}}}},
    {PadModel::DualShock3,
     {"Sony PLAYSTATION(R)3 Controller", 0x3, 0x054c, 0x0268, 0x8111,
      buttons({C::Select, C::LeftThumb, C::RightThumb, C::Start, C::DpadUp, C::DpadRight, C::DpadDown, C::DpadLeft,
               C::L2, C::R2, C::L1, C::R1, C::North, C::East, C::South, C::West, C::Mode}),
      {{PadAxis::LeftX, {ABS_X, 128, 0, 255, 0, 15}},
       {PadAxis::LeftY, {ABS_Y, 128, 0, 255, 0, 15}},
       {PadAxis::RightX, {ABS_RX, 128, 0, 255, 0, 15}},
       {PadAxis::RightY, {ABS_RY, 128, 0, 255, 0, 15}}}}},
    {PadModel::SwitchPro,
     {"Nintendo Switch Pro Controller", 0x3, 0x057e, 0x2009, 0x8111,
      buttons({C::Select, C::LeftThumb, C::L1, C::L2, C::Start, C::Mode, C::RightThumb, C::South, C::East, C::North,
               C::West, C::R1, C::R2}),
      {{PadAxis::LeftX, {ABS_X, 0, -32767, 32767, 250, 500}},
       {PadAxis::LeftY, {ABS_Y, 0, -32767, 32767, 250, 500}},
       {PadAxis::RightX, {ABS_RX, 0, -32767, 32767, 250, 500}},
       {PadAxis::RightY, {ABS_RY, 0, -32767, 32767, 250, 500}},
       {PadAxis::HatX, {ABS_HAT0X, 0, -1, 1, 0, 0}},
       {PadAxis::HatY, {ABS_HAT0Y, 0, -1, 1, 0, 0}}}}},
    {PadModel::Keyboard, {"AT Translated Set 2 keyboard", 0x11, 0x0001, 0x0001, 0xab41, {}, {}}},
    };
    return SHAPES;
}

// A keyboard's keys, where a pad's buttons would be.
const int KEYBOARD_KEYS[] = {KEY_ESC, KEY_A, KEY_F, KEY_ENTER};

// The Pro Controller's capture button, BTN_Z, which no other pad here has.
const int PRO_CAPTURE = BTN_Z;

} // namespace

// The button number is the joystick API's index, not a kernel code; down sends 1, up sends 0.
bool StandInPad::press(int button, bool down) const { return sendJs(fifo_, JS_EVENT_BUTTON, button, down ? 1 : 0); }

bool StandInPad::move(int axis, int value) const { return sendJs(fifo_, JS_EVENT_AXIS, axis, value); }

// The MAP word is added only for a non-empty map, its codes joined by commas: codes 304 and 305
// give CHARGE_TEST_PAD_MAP=304,305.
std::vector<std::string> StandInPad::environment() const {
    std::vector<std::string> words = {std::string("CHARGE_TEST_PAD=") + fifo_.path(),
                                      "CHARGE_TEST_PAD_AXES=" + std::to_string(axes_),
                                      "CHARGE_TEST_PAD_BUTTONS=" + std::to_string(buttons_)};
    if (!map_.empty()) {
        std::string map;
        for (int code : map_) {
            map += (map.empty() ? "" : ",") + std::to_string(code);
        }
        words.push_back("CHARGE_TEST_PAD_MAP=" + map);
    }
    return words;
}

void StandInPad::pointTheShimHere() const {
    // Clears all four variables first, so a MAP left by an earlier pad does not stay when this pad
    // has none.
    forget();
    for (const std::string& word : environment()) {
        // Splits at the first '=', so a value may itself hold '='.
        const std::size_t at = word.find('=');
        setenv(word.substr(0, at).c_str(), word.substr(at + 1).c_str(), 1);
    }
}

const char* nameOf(PadModel model) { return shapes().at(model).name; }

bool has(PadModel model, PadControl control) { return shapes().at(model).buttons.count(control) > 0; }

bool has(PadModel model, PadAxis axis) { return shapes().at(model).axes.count(axis) > 0; }

int codeOf(PadControl control) { return codes().at(control); }

// The centre is the axis's starting value: 0 for the Xbox 360's sticks, 128 for the DualSense's.
// Both at() calls throw for a model or axis not in the table.
AxisRange rangeOf(PadModel model, PadAxis axis) {
    const Axis& a = shapes().at(model).axes.at(axis);
    return {a.min, a.max, a.value};
}

std::vector<int> buttonMapOf(PadModel model) {
    // The joystick API numbers a pad's buttons by their codes, from BTN_JOYSTICK up, then those below.
    std::vector<int> codes;
    // The map iterates in PadControl order, not by code, so only the sort below puts the codes in
    // the joystick API's order.
    for (const auto& button : shapes().at(model).buttons) {
        codes.push_back(button.second);
    }
    if (model == PadModel::SwitchPro) {
        codes.push_back(PRO_CAPTURE);
    }
    // A keyboard's list replaces whatever was gathered, since its shape has no buttons.
    if (model == PadModel::Keyboard) {
        codes.assign(std::begin(KEYBOARD_KEYS), std::end(KEYBOARD_KEYS));
    }
    // Codes at or above BTN_JOYSTICK come first, ascending, then the rest ascending. For the Pro
    // Controller, BTN_Z falls between BTN_WEST and BTN_TL; the keyboard's keys are all below, so
    // they are simply sorted.
    std::sort(codes.begin(), codes.end(), [](int a, int b) {
        return (a >= BTN_JOYSTICK) != (b >= BTN_JOYSTICK) ? a >= BTN_JOYSTICK : a < b;
    });
    return codes;
}

StandInEventPad::StandInEventPad(const StandInInput& input, int number, PadModel model)
    : model_(model), node_(input.path() + "/event" + std::to_string(number)),
      description_(input.path() + "/.event" + std::to_string(number)) {
    // For the Xbox 360 the description reads "name Microsoft X-Box 360 pad", then "id 3 45e 28e
    // 114", then "key" with the sorted codes in decimal, then one "abs" line per axis.
    const Shape& shape = shapes().at(model);
    std::ofstream description(description_);
    description << "name " << shape.name << "\n"
                << std::hex << "id " << shape.bus << " " << shape.vendor << " " << shape.product << " "
                << shape.version << std::dec << "\nkey";
    for (int code : buttonMapOf(model)) {
        description << " " << code;
    }
    description << "\n";
    for (const auto& axis : shape.axes) {
        const Axis& a = axis.second;
        description << "abs " << a.code << " " << a.value << " " << a.min << " " << a.max << " " << a.fuzz << " "
                    << a.flat << "\n";
    }
    description.close();
    // The node appears once the device is described, as the kernel's does once its driver set it up.
    const std::string making = node_ + ".new";
    // The FIFO is made under a temporary name and renamed into place only once opened, so a reader
    // scanning the folder never meets the node before its description. Read-write opening succeeds
    // without a reader, and non-blocking makes send fail rather than wait when full. If mkfifo
    // fails, writer_ stays -1 and ready() is false.
    if (mkfifo(making.c_str(), 0600) == 0) {
        writer_ = open(making.c_str(), O_RDWR | O_NONBLOCK);
        rename(making.c_str(), node_.c_str());
    }
}

bool StandInEventPad::send(int type, int code, int value) const {
    // The event and its SYN_REPORT go out in one write with zero time fields, so a reader gets the
    // whole packet at once; false when not ready or the write is short.
    input_event events[2]{};
    events[0].type = static_cast<__u16>(type);
    events[0].code = static_cast<__u16>(code);
    events[0].value = value;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    return writer_ >= 0 && write(writer_, events, sizeof events) == static_cast<ssize_t>(sizeof events);
}

// The code comes from the shared table, so it is the same for every model; down is sent as 1, up
// as 0.
bool StandInEventPad::press(PadControl control, bool down) const { return send(EV_KEY, codeOf(control), down); }

bool StandInEventPad::move(PadAxis axis, int value) const {
    // at() throws std::out_of_range for an axis the model lacks, such as a DualShock 3's hat.
    return send(EV_ABS, shapes().at(model_).axes.at(axis).code, value);
}

bool StandInEventPad::lean(PadAxis axis, int towards) const {
    const AxisRange r = rangeOf(model_, axis);
    // For a DualSense's LeftX, -1 sends 0, 0 sends 128 and 1 sends 255; only the sign of towards
    // matters.
    return move(axis, towards < 0 ? r.min : towards > 0 ? r.max : r.centre);
}

void StandInEventPad::pullOut() {
    // The writer_ check makes this run once: after it, a second call and the destructor do
    // nothing, and ready() turns false.
    if (writer_ >= 0) {
        unlink(node_.c_str());
        close(writer_);
        writer_ = -1;
        unlink(description_.c_str());
    }
}
