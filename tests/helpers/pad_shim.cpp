// Gamepads where the machine has none (no /dev/uinput to make one), for the library's Linux joystick
// driver and for the game's reading of the kernel's event devices. Linked into a test program, or
// preloaded into the game (LD_PRELOAD).
//
// The joystick device: the library's driver opens /dev/input/js0, asks it the joystick API's version,
// its numbers of axes and buttons (and the game its button map), and reads struct js_event records
// from it. Here that name opens the FIFO named in CHARGE_TEST_PAD instead, into which the test writes
// the records, and the questions are answered for a pad of CHARGE_TEST_PAD_AXES axes and
// CHARGE_TEST_PAD_BUTTONS buttons whose button map is CHARGE_TEST_PAD_MAP (the kernel's codes, comma
// separated; unset: no map, as a kernel without one answers). CHARGE_TEST_PAD set but empty: no pad
// at either name the driver tries.
//
// The event devices: CHARGE_TEST_INPUT names a folder that stands in for /dev/input. Its FIFOs
// event0, event1, ... are the devices, into which the test writes struct input_event records as the
// kernel writes them; beside each, .eventN describes the device (name, id, keys, axes), and the
// kernel's questions (EVIOCGBIT, EVIOCGABS, ...) are answered from it. A FIFO whose writer has gone
// reads as a device pulled out does (ENODEV).
//
// With either set, the machine's own /dev/input is hidden; with neither, nothing changes.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/joystick.h>
#include <stdarg.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char INPUT[] = "/dev/input";

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int countOf(const char* variable, int otherwise) {
    const char* value = std::getenv(variable);
    return value && *value ? std::atoi(value) : otherwise;
}

const char* standInFolder() { return std::getenv("CHARGE_TEST_INPUT"); }
bool standingIn() { return standInFolder() || std::getenv("CHARGE_TEST_PAD"); }

// "/dev/input/NAME" as the part after the folder, else nullptr.
const char* inInput(const char* path) {
    const std::size_t n = sizeof INPUT - 1;
    if (std::strncmp(path, INPUT, n) != 0) {
        return nullptr;
    }
    return path[n] == '\0' ? path + n : path[n] == '/' ? path + n + 1 : nullptr;
}

// An event device as its description has it.
struct EventDevice {
    std::string name;
    input_id id{};
    std::vector<int> keys;
    std::map<int, input_absinfo> axes;
};

EventDevice describe(const std::string& path) {
    EventDevice device;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "name") {
            std::getline(words >> std::ws, device.name);
        } else if (what == "id") {
            words >> std::hex >> device.id.bustype >> device.id.vendor >> device.id.product >> device.id.version;
        } else if (what == "key") {
            for (int code; words >> code;) {
                device.keys.push_back(code);
            }
        } else if (what == "abs") {
            int code = 0;
            input_absinfo info{};
            words >> code >> info.value >> info.minimum >> info.maximum >> info.fuzz >> info.flat;
            device.axes[code] = info;
        }
    }
    return device;
}

std::mutex g_lock;
int g_pad = -1;                          // the descriptor the library's driver holds on the joystick
std::map<int, EventDevice> g_events;     // the event devices open, by descriptor

void setBit(void* bits, int size, int bit) {
    if (bit / 8 < size) {
        static_cast<unsigned char*>(bits)[bit / 8] |= static_cast<unsigned char>(1 << (bit % 8));
    }
}

// The kernel's answer to an event device's question.
int answer(const EventDevice& device, unsigned long request, void* argument) {
    const unsigned nr = _IOC_NR(request);
    const int size = static_cast<int>(_IOC_SIZE(request));
    if (request == EVIOCGVERSION) {
        *static_cast<int*>(argument) = EV_VERSION;
        return 0;
    }
    if (request == EVIOCGID) {
        *static_cast<input_id*>(argument) = device.id;
        return 0;
    }
    if (nr == _IOC_NR(EVIOCGNAME(0))) {
        const int n = std::min(size, static_cast<int>(device.name.size()) + 1);
        std::memcpy(argument, device.name.c_str(), static_cast<std::size_t>(n));
        return n;
    }
    if (nr == _IOC_NR(EVIOCGPHYS(0)) || nr == _IOC_NR(EVIOCGUNIQ(0)) || request == EVIOCGREP) {
        errno = ENOENT;
        return -1;
    }
    if (nr == _IOC_NR(EVIOCGPROP(0)) || nr == _IOC_NR(EVIOCGKEY(0)) || nr == _IOC_NR(EVIOCGLED(0)) ||
        nr == _IOC_NR(EVIOCGSND(0)) || nr == _IOC_NR(EVIOCGSW(0))) {
        std::memset(argument, 0, static_cast<std::size_t>(size));
        return size;
    }
    if (nr >= _IOC_NR(EVIOCGBIT(0, 0)) && nr <= _IOC_NR(EVIOCGBIT(EV_MAX, 0))) {
        const int type = static_cast<int>(nr - _IOC_NR(EVIOCGBIT(0, 0)));
        std::memset(argument, 0, static_cast<std::size_t>(size));
        if (type == 0) {
            setBit(argument, size, EV_SYN);
            setBit(argument, size, EV_KEY);
            setBit(argument, size, EV_ABS);
        } else if (type == EV_KEY) {
            for (int code : device.keys) {
                setBit(argument, size, code);
            }
        } else if (type == EV_ABS) {
            for (const auto& axis : device.axes) {
                setBit(argument, size, axis.first);
            }
        }
        return size;
    }
    if (nr >= _IOC_NR(EVIOCGABS(0)) && nr <= _IOC_NR(EVIOCGABS(ABS_MAX)) && _IOC_DIR(request) == _IOC_READ) {
        const auto axis = device.axes.find(static_cast<int>(nr - _IOC_NR(EVIOCGABS(0))));
        if (axis == device.axes.end()) {
            errno = EINVAL;
            return -1;
        }
        *static_cast<input_absinfo*>(argument) = axis->second;
        return 0;
    }
    if (request == EVIOCGRAB || request == EVIOCSCLOCKID) {
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

// The joystick device's answer.
int answerJoystick(unsigned long request, void* argument) {
    switch (request) {
    case JSIOCGVERSION:
        *static_cast<std::uint32_t*>(argument) = JS_VERSION;
        return 0;
    case JSIOCGAXES:
        *static_cast<std::uint8_t*>(argument) = static_cast<std::uint8_t>(countOf("CHARGE_TEST_PAD_AXES", 2));
        return 0;
    case JSIOCGBUTTONS:
        *static_cast<std::uint8_t*>(argument) = static_cast<std::uint8_t>(countOf("CHARGE_TEST_PAD_BUTTONS", 8));
        return 0;
    default:
        break;
    }
    const char* map = std::getenv("CHARGE_TEST_PAD_MAP");
    if (request == JSIOCGBTNMAP && map) {
        auto* codes = static_cast<__u16*>(argument);
        std::memset(codes, 0, sizeof(__u16) * (KEY_MAX - BTN_MISC + 1));
        std::istringstream list(map);
        int i = 0;
        for (std::string code; std::getline(list, code, ',') && i <= KEY_MAX - BTN_MISC; ++i) {
            codes[i] = static_cast<__u16>(std::stoi(code));
        }
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static const auto realOpen = next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, mode_t);
        va_end(rest);
    }
    const char* name = standingIn() ? inInput(path) : nullptr;
    if (!name) {
        // The library's driver also tries /dev/js0.
        if (std::getenv("CHARGE_TEST_PAD") && std::strcmp(path, "/dev/js0") == 0) {
            errno = ENOENT;
            return -1;
        }
        return realOpen(path, flags, mode);
    }
    const char* pad = std::getenv("CHARGE_TEST_PAD");
    if (std::strcmp(name, "js0") == 0 && pad && *pad) {
        const int fd = realOpen(pad, flags);
        if (fd >= 0) {
            std::lock_guard<std::mutex> hold(g_lock);
            g_pad = fd;
        }
        return fd;
    }
    const char* folder = standInFolder();
    if (!folder) {
        errno = ENOENT;
        return -1;
    }
    const std::string instead = std::string(folder) + "/" + name;
    const int fd = realOpen(instead.c_str(), flags, mode);
    if (fd >= 0 && std::strncmp(name, "event", 5) == 0) {
        EventDevice device = describe(std::string(folder) + "/." + name);
        std::lock_guard<std::mutex> hold(g_lock);
        g_events[fd] = device;
    }
    return fd;
}

DIR* opendir(const char* path) {
    static const auto realOpendir = next<DIR* (*)(const char*)>("opendir");
    const char* name = standingIn() ? inInput(path) : nullptr;
    if (!name) {
        return realOpendir(path);
    }
    const char* folder = standInFolder();
    if (!folder) {
        errno = ENOENT;
        return nullptr;
    }
    return realOpendir((std::string(folder) + "/" + name).c_str());
}

int ioctl(int fd, unsigned long request, ...) {
    static const auto realIoctl = next<int (*)(int, unsigned long, ...)>("ioctl");
    va_list rest;
    va_start(rest, request);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    std::unique_lock<std::mutex> hold(g_lock);
    if (fd >= 0 && fd == g_pad) {
        return answerJoystick(request, argument);
    }
    const auto device = g_events.find(fd);
    if (fd >= 0 && device != g_events.end()) {
        return answer(device->second, request, argument);
    }
    hold.unlock();
    return realIoctl(fd, request, argument);
}

ssize_t read(int fd, void* buffer, size_t size) {
    static const auto realRead = next<ssize_t (*)(int, void*, size_t)>("read");
    const ssize_t n = realRead(fd, buffer, size);
    if (n == 0 && size > 0) {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_events.count(fd)) {
            // No writer any more: the device is gone, as the kernel says of one pulled out.
            errno = ENODEV;
            return -1;
        }
    }
    return n;
}

int close(int fd) {
    static const auto realClose = next<int (*)(int)>("close");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (fd >= 0 && fd == g_pad) {
            g_pad = -1;
        }
        g_events.erase(fd);
    }
    return realClose(fd);
}

} // extern "C"
