// The kernel's gamepads. Every driver with a proper mapping gives a pad the same codes (the kernel's
// gamepad convention: BTN_SOUTH the bottom face button, BTN_START, the d-pad as ABS_HAT0X/Y or
// BTN_DPAD_*, the left stick as ABS_X/Y with up its low end), where the joystick device numbers the
// buttons by their codes' order, so that its button 7 is START on one pad and a trigger on another.
#include "kernel_pads.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

const char INPUT_DEVICES[] = "/dev/input";

namespace {

// The event devices' names in the folder: event0, event1, ...
const char EVENT_PREFIX[] = "event";

// A stick leans once it is past a quarter of its way from the centre to either end, as the library's
// joystick driver reads it (8,192 of 32,767).
enum { LEAN_PARTS = 4 };

// Most event devices kept as not being pads, so as not to open them again.
enum { MOST_OTHERS = 64 };

long long nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

bool isEventDevice(const char* name) { return std::strncmp(name, EVENT_PREFIX, sizeof EVENT_PREFIX - 1) == 0; }

// Where one axis leans: past a quarter of its half travel from its centre.
int leanOf(const libevdev* device, unsigned axis) {
    const input_absinfo* info = libevdev_get_abs_info(device, axis);
    if (!info || info->maximum <= info->minimum) {
        return 0;
    }
    // Twice the offset from the centre, against twice the half travel: no rounding.
    const long long offset = 2LL * info->value - info->minimum - info->maximum;
    const long long halfTravel = static_cast<long long>(info->maximum) - info->minimum;
    if (offset * LEAN_PARTS > halfTravel) {
        return 1;
    }
    if (-offset * LEAN_PARTS > halfTravel) {
        return -1;
    }
    return 0;
}

bool holds(const libevdev* device, unsigned code) {
    return libevdev_has_event_code(device, EV_KEY, code) && libevdev_get_event_value(device, EV_KEY, code) != 0;
}

Lean leanOfPad(const libevdev* device) {
    Lean stick = {leanOf(device, ABS_X), leanOf(device, ABS_Y)};
    if (stick.x || stick.y) {
        return stick;
    }
    if (libevdev_has_event_code(device, EV_ABS, ABS_HAT0X)) {
        const Lean hat = {leanOf(device, ABS_HAT0X), leanOf(device, ABS_HAT0Y)};
        return hat;
    }
    const Lean dpad = {holds(device, BTN_DPAD_RIGHT) - holds(device, BTN_DPAD_LEFT),
                       holds(device, BTN_DPAD_DOWN) - holds(device, BTN_DPAD_UP)};
    return dpad;
}

} // namespace

// A folder's entries as readdir64 gives them: with 32-bit file offsets, readdir fails on a folder whose
// entries' offsets or numbers do not fit (a 32-bit game on a 64-bit kernel's file systems).
typedef dirent64 Entry;

struct EventPads::Pad {
    char name[32];
    ino64_t node;
    int fd;
    libevdev* device;
};

struct EventPads::Seen {
    char name[32];
    ino64_t node;
};

int southButtonCode() { return BTN_SOUTH; }

int startButtonCode() { return BTN_START; }

int buttonCode(const char* name) { return libevdev_event_code_from_name(EV_KEY, name); }

const char* buttonName(int code) { return libevdev_event_code_get_name(EV_KEY, static_cast<unsigned>(code)); }

bool anEventDeviceCanBeRead() {
    DIR* folder = opendir(INPUT_DEVICES);
    bool readable = false;
    while (Entry* entry = folder && !readable ? readdir64(folder) : NULL) {
        if (!isEventDevice(entry->d_name)) {
            continue;
        }
        char path[sizeof INPUT_DEVICES + 1 + sizeof(Entry().d_name)];
        std::snprintf(path, sizeof path, "%s/%s", INPUT_DEVICES, entry->d_name);
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            readable = true;
            close(fd);
        }
    }
    if (folder) {
        closedir(folder);
    }
    return readable;
}

EventPads::EventPads()
    : pads_(new Pad[MOST_PADS]), count_(0), others_(new Seen[MOST_OTHERS]), otherCount_(0), lookedAt_(0) {}

EventPads::~EventPads() {
    clear();
    delete[] others_;
    delete[] pads_;
}

void EventPads::clear() {
    while (count_ > 0) {
        forget(count_ - 1);
    }
    otherCount_ = 0;
    lookedAt_ = 0;
}

void EventPads::forget(int pad) {
    libevdev_free(pads_[pad].device);
    close(pads_[pad].fd);
    pads_[pad] = pads_[--count_];
}

// The folder as it is now: pads whose device is gone are let go, new devices opened and kept when
// they are gamepads, as the kernel's convention marks them (BTN_SOUTH, the first gamepad button).
// One that cannot be opened yet (its permissions come a moment after it) is tried again next time.
void EventPads::look() {
    DIR* folder = opendir(INPUT_DEVICES);
    bool present[MOST_PADS] = {false};
    while (Entry* entry = folder ? readdir64(folder) : NULL) {
        char path[sizeof INPUT_DEVICES + 1 + sizeof(Entry().d_name)];
        std::snprintf(path, sizeof path, "%s/%s", INPUT_DEVICES, entry->d_name);
        if (!isEventDevice(entry->d_name) || std::strlen(entry->d_name) >= sizeof pads_[0].name) {
            continue;
        }
        // The node's number tells a device from another of the same name after it.
        const ino64_t node = entry->d_ino;
        bool known = false;
        for (int i = 0; i < count_ && !known; ++i) {
            if (std::strcmp(pads_[i].name, entry->d_name) == 0 && pads_[i].node == node) {
                present[i] = known = true;
            }
        }
        for (int i = 0; i < otherCount_ && !known; ++i) {
            known = std::strcmp(others_[i].name, entry->d_name) == 0 && others_[i].node == node;
        }
        if (known || count_ == MOST_PADS) {
            continue;
        }
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        libevdev* device = NULL;
        if (libevdev_new_from_fd(fd, &device) == 0 && libevdev_has_event_code(device, EV_KEY, BTN_SOUTH)) {
            Pad& pad = pads_[count_];
            std::strcpy(pad.name, entry->d_name);
            pad.node = node;
            pad.fd = fd;
            pad.device = device;
            present[count_++] = true;
            continue;
        }
        libevdev_free(device);
        close(fd);
        if (otherCount_ < MOST_OTHERS) {
            std::strcpy(others_[otherCount_].name, entry->d_name);
            others_[otherCount_++].node = node;
        }
    }
    if (folder) {
        closedir(folder);
    }
    for (int i = count_ - 1; i >= 0; --i) {
        if (!present[i]) {
            forget(i);
        }
    }
}

void EventPads::update() {
    const long long now = nowMs();
    if (lookedAt_ == 0 || now - lookedAt_ >= LOOK_FOR_PADS_EVERY_MS) {
        lookedAt_ = now;
        look();
    }
    for (int i = count_ - 1; i >= 0; --i) {
        input_event event;
        unsigned flag = LIBEVDEV_READ_FLAG_NORMAL;
        int status;
        for (;;) {
            status = libevdev_next_event(pads_[i].device, flag, &event);
            if (status == LIBEVDEV_READ_STATUS_SYNC) {
                // Events the kernel dropped: libevdev gives the device's state again, then goes on.
                flag = LIBEVDEV_READ_FLAG_SYNC;
            } else if (status == -EAGAIN && flag == LIBEVDEV_READ_FLAG_SYNC) {
                flag = LIBEVDEV_READ_FLAG_NORMAL;
            } else if (status != LIBEVDEV_READ_STATUS_SUCCESS) {
                break;
            }
        }
        if (status != -EAGAIN) {
            // Pulled out (ENODEV), or no longer readable: what it held is let go with it.
            forget(i);
        }
    }
}

int EventPads::count() const { return count_; }

bool EventPads::held(int code) const {
    for (int i = 0; i < count_; ++i) {
        if (code >= 0 && holds(pads_[i].device, static_cast<unsigned>(code))) {
            return true;
        }
    }
    return false;
}

Lean EventPads::lean() const {
    for (int i = 0; i < count_; ++i) {
        const Lean pad = leanOfPad(pads_[i].device);
        if (pad.x || pad.y) {
            return pad;
        }
    }
    const Lean centred = {0, 0};
    return centred;
}

int joystickButtonIndex(const char* path, int code) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    unsigned char buttons = 0;
    __u16 map[KEY_MAX - BTN_MISC + 1];
    int index = -1;
    if (ioctl(fd, JSIOCGBUTTONS, &buttons) == 0 && ioctl(fd, JSIOCGBTNMAP, map) >= 0) {
        for (int i = 0; i < buttons && index < 0; ++i) {
            if (map[i] == code) {
                index = i;
            }
        }
    }
    close(fd);
    return index;
}
