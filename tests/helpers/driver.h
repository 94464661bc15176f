// Driving the charge binary from outside: a child process, its screen, and key events from xdotool.
#ifndef CHARGE_TEST_DRIVER_H
#define CHARGE_TEST_DRIVER_H

#include <sys/types.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_env.h"

// The game as a child process in a folder of its own choosing, its stderr kept in a file; started
// through WRAPPER (a command and its arguments, the game's path and arguments after them) if given,
// and from BINARY if given, else from the build's own.
class Charge {
public:
    Charge(const std::vector<std::string>& args, const std::string& workDir, bool withDisplay = true,
           const std::vector<std::string>& wrapper = {}, const std::string& binary = "");
    ~Charge();
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;

    pid_t pid() const { return pid_; }
    // The raw wait status once the game has ended within the limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);
    // The raw wait status if the game has ended by now.
    std::optional<int> endedNow();
    std::string stderrText() const;
    std::string stdoutText() const;

private:
    TempDir logDir_;
    std::string errPath_;
    std::string outPath_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// The virtual screen's pixels, where the game's window sits at the top left, 320 x 240 times its
// scale.
class ScreenReader {
public:
    // DISPLAY's screen, or the one named.
    explicit ScreenReader(const char* displayName = nullptr);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    bool ready() const { return x_ != nullptr; }
    // The lamps and the counter are read in the game's own pixels, each N x N on the screen (1 at
    // first).
    void readAtScale(int n) { scale_ = n; }
    // The centre of a 32 x 32 lamp whose top left is at (x, y).
    bool isGreen(int x, int y) { return hue(x, y) == 'g'; }
    bool isRed(int x, int y) { return hue(x, y) == 'r'; }
    // The screen's top-left W x H pixels at one moment, as red, green, blue rows from the top.
    std::vector<std::array<int, 3>> frame(int w, int h);
    // The number the game's counter shows, if one can be read.
    std::optional<unsigned long> counter();
    // Width and height of each mapped window on the screen's top level, and of the screen.
    std::vector<std::pair<int, int>> topLevelWindowSizes();
    // The mapped windows on the screen's top level, as a window manager sees them.
    std::vector<unsigned long> topLevelWindows();
    std::pair<int, int> screenSize();
    // Asks each mapped top-level window that takes WM_DELETE_WINDOW to close, as a window manager
    // does when its close button is clicked; how many were asked.
    int askWindowsToClose();
    // A key (by its X name, as xdotool's) pressed or let go through the XTest extension, as a
    // keyboard does, once the server has taken it; false when it cannot be sent.
    bool sendKey(const char* keyName, bool down);

private:
    char hue(int x, int y);
    void* x_; // Xlib's Display, whose header clashes with gtest's names
    int scale_ = 1;
};

// A folder with a copy of the build's game and an allegro.cfg of the test's own beside it, which the
// library reads first: the game as it plays with that configuration.
class GameCopy {
public:
    explicit GameCopy(const std::string& config);
    const std::string& binary() const { return binary_; }

private:
    TempDir dir_;
    std::string binary_;
};

// The build's game.
std::string chargeBinary();

// The library configuration of a window and no pace of the configuration's own (the build's pace
// then holds), and of a window played unpaced.
extern const char WINDOW_ONLY[];
extern const char UNPACED[];

// Runs xdotool with these arguments; true when it succeeded.
bool xdotool(const std::string& args);

// A key held long enough for several frames to see it.
bool tap(const char* keyName);

#endif
