// The stand-in pad's events, as struct js_event records. Apart from the header: the kernel's input
// header names keys as the library does (KEY_F), with other numbers.
#include "stand_in_pad.h"

#include <linux/joystick.h>

namespace {

bool send(const FifoDevice& fifo, int type, int number, int value) {
    js_event event{};
    event.value = static_cast<__s16>(value);
    event.type = static_cast<__u8>(type);
    event.number = static_cast<__u8>(number);
    return fifo.send(&event, sizeof event);
}

} // namespace

bool StandInPad::press(int button, bool down) const { return send(fifo_, JS_EVENT_BUTTON, button, down ? 1 : 0); }

bool StandInPad::move(int axis, int value) const { return send(fifo_, JS_EVENT_AXIS, axis, value); }
