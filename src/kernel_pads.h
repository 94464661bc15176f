// What the kernel says of the gamepads plugged in: through its event devices (/dev/input/event*,
// read with libevdev), every pad by the kernel's gamepad codes (BTN_SOUTH, BTN_START, the d-pad as
// a hat or as BTN_DPAD_*); and of the joystick device the library's own driver reads, its button
// map. Apart from the library: the kernel's input header names keys as the library does (KEY_F),
// with other numbers. Built only for a desktop.
#ifndef CHARGE_KERNEL_PADS_H
#define CHARGE_KERNEL_PADS_H

// The folder of the kernel's input devices.
extern const char INPUT_DEVICES[];

// A pad plugged in is taken at the next look, half a second at most after it appeared: within a
// second with libevdev's own start.
enum { LOOK_FOR_PADS_EVERY_MS = 500, MOST_PADS = 8 };

// The kernel's codes of the buttons the game reads by default: its gamepad convention's bottom
// face button and its start.
int southButtonCode();
int startButtonCode();

// The kernel's code of the key or button named NAME ("BTN_EAST"), else -1; and the name of CODE,
// else NULL.
int buttonCode(const char* name);
const char* buttonName(int code);

// Whether any of the kernel's event devices can be opened for reading here.
bool anEventDeviceCanBeRead();

// Where a stick leans: -1 towards its low end (left, up), 0 centred, 1 towards its high end.
struct Lean {
    int x;
    int y;
};

// Every gamepad among the kernel's event devices, looked for again every LOOK_FOR_PADS_EVERY_MS
// as they are read; each released, its state with it, when it is pulled out.
class EventPads {
public:
    EventPads();
    ~EventPads();

    // Looks for pads plugged in or pulled out, when a look is due, and reads each pad's events.
    void update();
    // Lets go of every pad, and forgets every device it saw.
    void clear();
    int count() const;
    // Whether any pad holds the button CODE.
    bool held(int code) const;
    // The first pad's that leans: its left stick, or where that is centred its d-pad.
    Lean lean() const;

private:
    struct Pad;
    struct Seen;
    Pad* pads_;
    int count_;
    Seen* others_; // event devices that are not pads, not opened again
    int otherCount_;
    long long lookedAt_;

    void look();
    void forget(int pad);

    EventPads(const EventPads&);
    EventPads& operator=(const EventPads&);
};

// The index of the button CODE in the kernel's button map of the joystick device at PATH, as the
// library's joystick driver numbers its buttons; -1 when the device gives no map or has no such
// button.
int joystickButtonIndex(const char* path, int code);

#endif
