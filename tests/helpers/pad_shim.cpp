// A gamepad for the library's Linux joystick driver where the machine has none (no /dev/uinput to
// make one). The driver opens /dev/input/js0, asks it the joystick API's version and its numbers of
// axes and buttons, and reads struct js_event records from it. Here that name opens the FIFO named
// in CHARGE_TEST_PAD instead, into which the test writes the records, and the driver's three
// questions are answered for a pad of CHARGE_TEST_PAD_AXES axes and CHARGE_TEST_PAD_BUTTONS buttons.
// CHARGE_TEST_PAD set but empty: no pad at either name the driver tries; unset: nothing changes.
// Linked into a test program, or preloaded into the game (LD_PRELOAD).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <stdarg.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The descriptor the driver holds on the stand-in pad; -1: none.
int g_pad = -1;

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int countOf(const char* variable, int otherwise) {
    const char* value = std::getenv(variable);
    return value && *value ? std::atoi(value) : otherwise;
}

bool isThePadsName(const char* path) {
    return std::strcmp(path, "/dev/input/js0") == 0 || std::strcmp(path, "/dev/js0") == 0;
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
    const char* fifo = std::getenv("CHARGE_TEST_PAD");
    if (!fifo || !isThePadsName(path)) {
        return realOpen(path, flags, mode);
    }
    if (!*fifo || std::strcmp(path, "/dev/input/js0") != 0) {
        errno = ENOENT;
        return -1;
    }
    const int fd = realOpen(fifo, flags);
    if (fd >= 0) {
        g_pad = fd;
    }
    return fd;
}

int ioctl(int fd, unsigned long request, ...) {
    static const auto realIoctl = next<int (*)(int, unsigned long, ...)>("ioctl");
    va_list rest;
    va_start(rest, request);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    if (fd < 0 || fd != g_pad) {
        return realIoctl(fd, request, argument);
    }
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
        errno = ENOTTY;
        return -1;
    }
}

int close(int fd) {
    static const auto realClose = next<int (*)(int)>("close");
    if (fd >= 0 && fd == g_pad) {
        g_pad = -1;
    }
    return realClose(fd);
}

} // extern "C"
