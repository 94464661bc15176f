// Driving the charge binary from outside: a child process, its screen, and key events from xdotool.
#include "driver.h"

#include "counter_reader.h"
#include "screen_places.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// Forks: the child sends its stderr and stdout to files in logDir_, drops DISPLAY when asked,
// enters workDir and runs wrapper words, then the binary, then args. The parent returns at once.
// errPath_ and outPath_ are built from logDir_, so logDir_ must stay declared before them. A
// failed fork leaves pid_ at -1, which the destructor skips.
Charge::Charge(const std::vector<std::string>& args, const std::string& workDir, bool withDisplay,
               const std::vector<std::string>& wrapper, const std::string& binary)
    : errPath_(logDir_.path() + "/stderr"), outPath_(logDir_.path() + "/stdout") {
    pid_ = fork();
    if (pid_ == 0) {
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        dup2(out, STDOUT_FILENO);
        if (!withDisplay) {
            unsetenv("DISPLAY");
        }
        if (chdir(workDir.c_str()) != 0) {
            // Exit codes 126 (workDir unusable) and 127 (exec failed) are how the parent learns,
            // through waitForExit, that the game never started.
            _exit(126);
        }
        std::vector<char*> argv;
        for (const std::string& w : wrapper) {
            argv.push_back(const_cast<char*>(w.c_str()));
        }
        // An empty binary means the build's own game.
        argv.push_back(const_cast<char*>(binary.empty() ? CHARGE_BINARY : binary.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        // execvp searches PATH for argv[0], so a wrapper may be given by bare command name.
        execvp(argv[0], argv.data());
        // _exit rather than exit, so the child runs none of the parent's atexit handlers or stdio
        // flushes.
        _exit(127);
    }
}

// Only a child not yet reaped is killed; waitpid then reaps it so no zombie is left.
Charge::~Charge() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Polls endedNow until it yields a status or the limit passes; on timeout status stays empty.
std::optional<int> Charge::waitForExit(std::chrono::milliseconds limit) {
    std::optional<int> status;
    eventually([&] { return (status = endedNow()).has_value(); }, limit);
    return status;
}

// WNOHANG makes this return at once. A status is handed out once: after exited_ is set, later
// calls give nullopt even though the game has ended.
std::optional<int> Charge::endedNow() {
    int status = 0;
    if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return status;
    }
    return std::nullopt;
}

namespace {


// Scales one masked channel to 0..255. E.g. a 16-bit red mask 0xF800 gives shift 11 and a maximum
// of 31, so raw 16 becomes 16*255/31 = 131. A zero mask returns 0 before the shift loop, which
// would otherwise never end.
int channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (!((mask >> shift) & 1)) {
        ++shift;
    }
    return static_cast<int>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

// A window the tree listed may be gone by the time it is asked about (the game quitting while it is
// watched): the call then just fails. Any other error is Xlib's to report, as before.
XErrorHandler g_xlibHandler = nullptr;

// Windows that vanish are swallowed; every other error goes to the handler that was in place
// before, or is dropped if there was none.
int ignoreVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        return 0;
    }
    return g_xlibHandler ? g_xlibHandler(display, error) : 0;
}

} // namespace

std::string Charge::stderrText() const { return readText(errPath_); }

std::string Charge::stdoutText() const { return readText(outPath_); }

ScreenReader::ScreenReader(const char* displayName) : x_(XOpenDisplay(displayName)) {
    // The handler is installed once per process, so the saved previous handler is never this one.
    if (!g_xlibHandler) {
        g_xlibHandler = XSetErrorHandler(ignoreVanishedWindows);
    }
}

ScreenReader::~ScreenReader() {
    if (x_) {
        XCloseDisplay(static_cast<Display*>(x_));
    }
}

// Reads the single screen pixel at the lamp's centre, scaled, and classifies it with lampHue; '?'
// when the grab fails, e.g. off screen.
char ScreenReader::hue(int x, int y) {
    Display* display = static_cast<Display*>(x_);
    XImage* image = XGetImage(display, DefaultRootWindow(display), centreOf(x) * scale_, centreOf(y) * scale_, 1, 1,
                              AllPlanes, ZPixmap);
    if (!image) {
        return '?';
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const int r = channel(pixel, image->red_mask);
    const int g = channel(pixel, image->green_mask);
    const int b = channel(pixel, image->blue_mask);
    XDestroyImage(image);
    return lampHue(r, g, b);
}

// Row-major, w*h triples; empty when the grab fails, such as a region larger than the screen.
std::vector<std::array<int, 3>> ScreenReader::frame(int w, int h) {
    Display* display = static_cast<Display*>(x_);
    std::vector<std::array<int, 3>> pixels;
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) {
        return pixels;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            pixels.push_back({channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                              channel(pixel, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return pixels;
}

// The counter strip is 320 x 16 game pixels. The size check turns a failed, empty grab into no
// reading. Each game pixel is sampled at its scaled top-left: at scale 2, game pixel (3, 1) is
// index 2*640 + 6. Pure black counts as lit.
std::optional<unsigned long> ScreenReader::counter() {
    const int width = 320 * scale_;
    const std::vector<std::array<int, 3>> pixels = frame(width, 16 * scale_);
    if (pixels.size() != static_cast<std::size_t>(width) * 16 * scale_) {
        return std::nullopt;
    }
    return readCounter([&](int x, int y) {
        const std::array<int, 3>& p = pixels[static_cast<std::size_t>(y * scale_) * width + x * scale_];
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    });
}

std::vector<std::pair<int, int>> ScreenReader::topLevelWindowSizes() {
    Display* display = static_cast<Display*>(x_);
    std::vector<std::pair<int, int>> sizes;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return sizes;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window gone since the query fails here and is skipped.
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
            sizes.emplace_back(attributes.width, attributes.height);
        }
    }
    XFree(children);
    return sizes;
}

std::vector<unsigned long> ScreenReader::topLevelWindows() {
    Display* display = static_cast<Display*>(x_);
    std::vector<unsigned long> windows;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return windows;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
            windows.push_back(children[i]);
        }
    }
    XFree(children);
    return windows;
}

bool ScreenReader::sendKey(const char* keyName, bool down) {
    Display* display = static_cast<Display*>(x_);
    // An unknown name gives NoSymbol, whose keycode is 0, so it returns false.
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keyName));
    if (code == 0 || !XTestFakeKeyEvent(display, code, down, CurrentTime)) {
        return false;
    }
    // XSync waits until the server has processed the event, so a following check sees its effect.
    XSync(display, False);
    return true;
}

// Sends each viewable top-level window that lists WM_DELETE_WINDOW a WM_PROTOCOLS client message.
// It counts only sends that succeeded; XFlush pushes them out without waiting for the windows to
// act.
int ScreenReader::askWindowsToClose() {
    Display* display = static_cast<Display*>(x_);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False),
               deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int asked = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return asked;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        Atom* taken = nullptr;
        int takenCount = 0;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
            !XGetWMProtocols(display, children[i], &taken, &takenCount)) {
            continue;
        }
        if (std::find(taken, taken + takenCount, deleteWindow) != taken + takenCount) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            asked += XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
        }
        // XGetWMProtocols succeeded to get here, so taken is Xlib's to free.
        XFree(taken);
    }
    XFree(children);
    XFlush(display);
    return asked;
}

std::pair<int, int> ScreenReader::screenSize() {
    Display* display = static_cast<Display*>(x_);
    return {DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
}

// The shell runs the command, so args is neither quoted nor escaped here. A failure to start or a
// non-zero exit both give false.
bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

bool tap(const char* keyName) {
    // keyup is sent even when keydown failed, so no key is left held. The 200 ms between them is
    // the hold.
    const bool down = xdotool(std::string("keydown ") + keyName);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return xdotool(std::string("keyup ") + keyName) && down;
}

std::string chargeBinary() { return CHARGE_BINARY; }

const char WINDOW_ONLY[] = "[graphics]\ngfx_card = XWIN\n";
const char UNPACED[] = "[graphics]\ngfx_card = XWIN\n[charge]\nframes_per_second = 0\n";

// copy_file throws when the copy already exists or the build's game is missing. dir_ must stay
// declared before binary_, which is built from its path.
GameCopy::GameCopy(const std::string& config) : binary_(dir_.path() + "/charge") {
    std::filesystem::copy_file(CHARGE_BINARY, binary_);
    std::ofstream(dir_.path() + "/allegro.cfg") << config;
}
