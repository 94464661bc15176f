// The emulated handheld played from a desktop (tools/handheld/emulated-handheld.sh play) on a real X
// server (Xvfb): QEMU's window shows the handheld's screen scaled up by whole steps while the
// console, which the monitor's screendump reads, stays 320 x 240; the window's pixels are read back
// from X (ImageMagick's import) and its size from xdotool; keys come from xdotool. Whether the sound
// reaches the host's speakers cannot be heard here.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ppm.h"
#include "screen_places.h"
#include "test_env.h"

namespace {

using std::chrono::milliseconds;

constexpr int WIDTH = 320, HEIGHT = 240;
constexpr milliseconds BOOT_LIMIT(60000);
constexpr milliseconds EXIT_LIMIT(30000);

// What a command printed on stdout.
std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            text += buffer;
        }
        pclose(pipe);
    }
    return text;
}

// A PPM's pixels as red, green, blue rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// A pixel as the handheld's RGB565 holds it: the window may widen 5 and 6 bits otherwise than QEMU's
// screendump does.
int rgb565(const unsigned char* p) { return (p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3; }

// Pixels of the window, where it shows the screen at STEP times its size in its middle, that are
// not the screen's pixel under them.
int unlikeTheScreen(const Image& window, const Image& screen, int step) {
    const int left = (window.width - step * screen.width) / 2, top = (window.height - step * screen.height) / 2;
    int differ = 0;
    for (int y = 0; y < step * screen.height; ++y) {
        for (int x = 0; x < step * screen.width; ++x) {
            differ += rgb565(window.at(left + x, top + y)) != rgb565(screen.at(x / step, y / step));
        }
    }
    return differ;
}

// The play command started with a private Xvfb of the given size as its display, ALSA's default
// sent nowhere and no sound server to find, and QEMU's monitor on a socket.
class Play {
public:
    Play(const std::string& board, const std::string& screenSize)
        : display_(screenSize.c_str()), monitorPath_(dir_.path() + "/monitor.sock"), out_(dir_.path() + "/out.log"),
          err_(dir_.path() + "/err.log") {
        if (!display_.ready()) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
            dup2(open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
            dup2(open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            setpgid(0, 0);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("PULSE_SERVER");
            setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
            const std::string monitor = "unix:" + monitorPath_ + ",server=on,wait=off";
            execl(CHARGE_SOURCE_DIR "/tools/handheld/emulated-handheld.sh", "emulated-handheld.sh", "play", CHARGE_EMULATOR,
                  "--board", board.c_str(), "--", "-monitor", monitor.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        eventually(
            [&] {
                monitor_ = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s", monitorPath_.c_str());
                if (connect(monitor_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    return true;
                }
                close(monitor_);
                monitor_ = -1;
                return false;
            },
            milliseconds(10000));
        if (monitor_ >= 0) {
            reply(); // the banner and the first prompt
        }
    }
    ~Play() {
        if (pid_ > 0 && !exited_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(monitor_);
    }
    Play(const Play&) = delete;
    Play& operator=(const Play&) = delete;

    bool ready() const { return monitor_ >= 0; }
    std::string out() const { return readText(out_); }
    std::string err() const { return readText(err_); }

    // The console's screen now, through the monitor's screendump.
    std::optional<Image> screen() {
        const std::string path = dir_.path() + "/screen.ppm";
        std::remove(path.c_str());
        const std::string line = "screendump " + path + "\n";
        if (write(monitor_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || !reply()) {
            return std::nullopt;
        }
        return readPpm<Image>(path);
    }
    // The game shown on the console: 320 x 240 with the first lamp green.
    std::optional<Image> waitForTheGame() {
        std::optional<Image> shown;
        eventually(
            [&] {
                shown = screen();
                std::this_thread::sleep_for(milliseconds(25));
                if (!shown || shown->width != WIDTH || shown->height != HEIGHT) {
                    return false;
                }
                const unsigned char* p = shown->at(centreOf(FIRST_LAMP_X), centreOf(FIRST_LAMP_Y));
                return lampHue(p[0], p[1], p[2]) == 'g';
            },
            BOOT_LIMIT);
        return shown;
    }

    // The one window mapped on the display, its X id; empty when there is not exactly one.
    std::string window() const {
        const std::string ids = output("xdotool search --onlyvisible --name QEMU 2>/dev/null");
        return std::count(ids.begin(), ids.end(), '\n') == 1 ? ids.substr(0, ids.size() - 1) : "";
    }
    // Its width and height, as X has them.
    std::pair<int, int> size(const std::string& window) const {
        std::smatch m;
        const std::string geometry = output("xdotool getwindowgeometry " + window);
        if (!std::regex_search(geometry, m, std::regex("Geometry: ([0-9]+)x([0-9]+)"))) {
            return {0, 0};
        }
        return {std::stoi(m[1]), std::stoi(m[2])};
    }
    // Its pixels, as X shows them.
    std::optional<Image> pixels(const std::string& window) const {
        const std::string path = dir_.path() + "/window.ppm";
        std::remove(path.c_str());
        if (std::system(("import -window " + window + " -depth 8 ppm:" + path).c_str()) != 0) {
            return std::nullopt;
        }
        return readPpm<Image>(path);
    }

    // The exit status once play has ended within the limit.
    std::optional<int> waitForExit(milliseconds limit) {
        int status = 0;
        if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) {
            return std::nullopt;
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool reply() {
        std::string seen;
        char buffer[512];
        while (seen.find("(qemu) ") == std::string::npos) {
            const ssize_t got = read(monitor_, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            seen.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    TempDir dir_;
    NullSoundHome home_;
    VirtualDisplay display_;
    std::string monitorPath_, out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int monitor_ = -1;
};

bool haveTheEmulator(std::string& why) {
    if (std::string(CHARGE_EMULATOR).empty()) {
        why = "no emulated handheld: it needs the handheld's release, whose toolchain's sources are not at ../shared/open2x/";
    } else if (std::system("command -v xdotool >/dev/null && command -v import >/dev/null") != 0) {
        why = "no xdotool or ImageMagick's import (tools/setup.sh test installs them)";
    }
    return why.empty();
}

// A board on a desktop of a size: the window's whole step there, whether the window must show the
// screen's own pixels (SDL's window scales by repeating them, GTK's blends them), and whether a key
// pressed in the window reaches the game.
struct Desktop {
    const char* name;
    const char* board;
    const char* screen;
    int step;
    bool sharp;
    bool keyReachesTheGame;
};

std::ostream& operator<<(std::ostream& os, const Desktop& d) { return os << d.name; }

class PlayInAWindow : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        std::string why;
        if (!haveTheEmulator(why)) {
            GTEST_SKIP() << why;
        }
        signal(SIGPIPE, SIG_IGN);
        const std::string board = GetParam().board;
        if (board == "gp2x" && readText(std::string(CHARGE_EMULATOR) + "/gp2x/linux-version").empty()) {
            GTEST_SKIP() << "no GP2X board in " CHARGE_EMULATOR " (tools/test.sh makes it with the handheld's toolchain)";
        }
        if (board == "versatile" && output("qemu-system-arm -display help 2>/dev/null").find("\ngtk\n") == std::string::npos) {
            GTEST_SKIP() << "no window for Debian's qemu-system-arm (tools/setup.sh test installs qemu-system-gui)";
        }
    }
};

TEST_P(PlayInAWindow, ShowsTheScreenInWholeStepsAndSaysWhatItPlays) {
    const Desktop& desktop = GetParam();
    Play play(desktop.board, desktop.screen);
    ASSERT_TRUE(play.ready()) << play.err();
    const std::optional<Image> first = play.waitForTheGame();
    ASSERT_TRUE(first && first->width == WIDTH && first->height == HEIGHT)
        << "no 320 x 240 frame of the game on the console; play said:\n" << play.out() << play.err();

    std::string window;
    eventually([&] { return !(window = play.window()).empty(); }, milliseconds(5000));
    ASSERT_FALSE(window.empty()) << "not one window mapped";
    const std::pair<int, int> size = play.size(window);
    EXPECT_EQ(size.first, desktop.step * WIDTH);
    EXPECT_EQ(size.second, desktop.step * HEIGHT);
    if (desktop.sharp) {
        // Each pixel of the screen a square of the window's; and in a window made a little larger
        // by hand, where the desktop has room, still the same whole step, in its middle. The light
        // may change between the window's read and the screendump: the same frame in both, within
        // the limit.
        std::vector<std::pair<int, int>> sizes = {size};
        int desktopWidth = 0, desktopHeight = 0;
        std::sscanf(desktop.screen, "%dx%d", &desktopWidth, &desktopHeight);
        if (size.first + 61 <= desktopWidth && size.second + 21 <= desktopHeight) {
            sizes.emplace_back(size.first + 61, size.second + 21);
        }
        for (const std::pair<int, int>& resized : sizes) {
            if (resized != size) {
                EXPECT_EQ(std::system(("xdotool windowsize --sync " + window + " " + std::to_string(resized.first) + " " +
                                       std::to_string(resized.second))
                                          .c_str()),
                          0);
            }
            int differ = -1;
            eventually(
                [&] {
                    const std::optional<Image> shown = play.pixels(window), screen = play.screen();
                    differ = shown && screen && shown->width == resized.first && shown->height == resized.second
                                 ? unlikeTheScreen(*shown, *screen, desktop.step)
                                 : -1;
                    return differ == 0;
                },
                milliseconds(10000));
            EXPECT_EQ(differ, 0) << "pixels of the " << resized.first << " x " << resized.second
                                 << " window unlike the screen's pixel under them (-1: no read of that size)";
        }
    }

    // What it plays, the keys, the window, the sound and how to quit: a line each, before the console's.
    std::vector<std::string> lines;
    std::istringstream said(play.out());
    for (std::string line; std::getline(said, line);) {
        lines.push_back(line);
    }
    for (const std::string start :
         {"play: the ", "keys: F is B, ESC is START, the arrows are the stick, D, C, R, A and S are A, X, Y, L and R",
          "window: the screen at ", "sound: ", "quit: START (ESC) ends the game"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }), 1)
            << start << " in:\n" << play.out();
    }

    if (desktop.keyReachesTheGame) {
        ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 10 10").c_str()), 0);
        ASSERT_EQ(std::system("xdotool keydown Escape && sleep 0.1 && xdotool keyup Escape"), 0);
        EXPECT_EQ(play.waitForExit(EXIT_LIMIT), std::optional<int>(0)) << play.out();
        EXPECT_TRUE(std::regex_search(play.out(), std::regex("charge ended with status 0\r?\n"))) << play.out();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Play, PlayInAWindow,
    ::testing::Values(
        // The GP2X board's own QEMU: the largest whole step that fits, with room for a title bar.
        Desktop{"Gp2xTwiceOn800x600", "gp2x", "800x600x24", 2, true, true},
        Desktop{"Gp2xTwiceOn1024x768WhereThriceLeavesNoRoomForTheTitle", "gp2x", "1024x768x24", 2, true, true},
        Desktop{"Gp2xFourTimesOn1280x1024", "gp2x", "1280x1024x24", 4, true, true},
        // Debian's QEMU: GTK's own scale, twice, on any desktop; ESC through the window ends the game.
        Desktop{"VersatileTwiceOn1280x1024", "versatile", "1280x1024x24", 2, false, true}),
    [](const ::testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

TEST(PlayWithoutADisplay, SaysSoInOneLineAndExitsWith2) {
    std::string why;
    if (!haveTheEmulator(why)) {
        GTEST_SKIP() << why;
    }
    TempDir dir;
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " CHARGE_SOURCE_DIR "/tools/handheld/emulated-handheld.sh play " +
                                std::string(CHARGE_EMULATOR) + " >" + dir.path() + "/out 2>" + dir.path() + "/err </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(readText(dir.path() + "/out"), "");
    const std::string err = readText(dir.path() + "/err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"), std::string::npos)
        << err;
}

} // namespace
