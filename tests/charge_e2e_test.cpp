// The charge binary end to end: real Xvfb, real key events from xdotool, pixels read back from X.
#include "test_env.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool) clash with gtest's names, so it comes after.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

bool eventually(const std::function<bool()>& condition, milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// The game as a child process, its stderr kept in a file.
class Charge {
public:
    Charge(const std::vector<std::string>& args, const std::string& workDir, bool withDisplay = true)
        : errPath_(logDir_.path() + "/stderr") {
        pid_ = fork();
        if (pid_ == 0) {
            const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            if (!withDisplay) {
                unsetenv("DISPLAY");
            }
            if (chdir(workDir.c_str()) != 0) {
                _exit(126);
            }
            std::vector<char*> argv{const_cast<char*>(CHARGE_BINARY)};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(CHARGE_BINARY, argv.data());
            _exit(127);
        }
    }
    ~Charge() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The raw wait status once the game has ended within the limit.
    std::optional<int> waitForExit(milliseconds limit) {
        int status = 0;
        if (eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) {
            exited_ = true;
            return status;
        }
        return std::nullopt;
    }

    std::string stderrText() const {
        std::ifstream in(errPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    TempDir logDir_;
    std::string errPath_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// ---- Arguments and start-up failures (no window opens) --------------------

struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    const char* problem;
};

std::ostream& operator<<(std::ostream& os, const ArgCase& c) { return os << c.name; }

const ArgCase ARG_CASES[] = {
    {"missing", {}, "missing"},
    {"empty", {""}, "empty"},
    {"letters", {"abc"}, "not a whole decimal number"},
    {"trailing_letters", {"100ms"}, "not a whole decimal number"},
    {"fraction", {"1.5"}, "not a whole decimal number"},
    {"leading_space", {" 100"}, "not a whole decimal number"},
    {"plus_sign", {"+100"}, "not a whole decimal number"},
    {"lone_minus", {"-"}, "not a whole decimal number"},
    {"zero", {"0"}, "above 0"},
    {"zeros", {"000"}, "above 0"},
    {"negative", {"-250"}, "above 0"},
    {"just_too_large", {"1800001"}, "too large"},
    {"huge", {"99999999999999999999999"}, "too large"},
    {"huge_after_zeros", {"0000000000004000000"}, "too large"},
};

class ArgumentTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentTest, ExitsWithUsageBeforeTheLibraryStarts) {
    const ArgCase& c = GetParam();
    // No display: a program that got as far as the library would fail differently.
    Charge game(c.args, CHARGE_SOURCE_DIR, false);
    const std::optional<int> status = game.waitForExit(milliseconds(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    const std::string err = game.stderrText();
    EXPECT_NE(err.find(c.problem), std::string::npos) << err;
    EXPECT_NE(err.find("usage: charge"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

INSTANTIATE_TEST_SUITE_P(BadArguments, ArgumentTest, ::testing::ValuesIn(ARG_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct DisplayCase {
    const char* name;
    const char* display; // nullptr: unset
};

std::ostream& operator<<(std::ostream& os, const DisplayCase& c) { return os << c.name; }

const DisplayCase DISPLAY_CASES[] = {
    {"unset", nullptr},
    {"empty", ""},
    {"no_server", ":4999"},
};

class NoDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(NoDisplayTest, FailsWithAMessageNotACrash) {
    const DisplayCase& c = GetParam();
    if (c.display) {
        setenv("DISPLAY", c.display, 1);
    }
    Charge game({"1000"}, CHARGE_SOURCE_DIR, c.display != nullptr);
    unsetenv("DISPLAY");
    const std::optional<int> status = game.waitForExit(milliseconds(10000));
    ASSERT_TRUE(status.has_value()) << "hangs";
    ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
    EXPECT_NE(WEXITSTATUS(*status), 0);
    EXPECT_NE(WEXITSTATUS(*status), 2);
    EXPECT_NE(game.stderrText().find("X display"), std::string::npos) << game.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Display, NoDisplayTest, ::testing::ValuesIn(DISPLAY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Playing under Xvfb ---------------------------------------------------

// Reads pixels of the virtual screen, where the game's window fills the screen.
class ScreenReader {
public:
    ScreenReader() : x_(XOpenDisplay(nullptr)) {}
    ~ScreenReader() {
        if (x_) {
            XCloseDisplay(x_);
        }
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    bool ready() const { return x_ != nullptr; }

    // The centre pixel of a 32 x 32 lamp whose top left is at (x, y).
    bool isGreen(int x, int y) { return hue(x, y) == 'g'; }
    bool isRed(int x, int y) { return hue(x, y) == 'r'; }

private:
    char hue(int x, int y) {
        XImage* image = XGetImage(x_, DefaultRootWindow(x_), x + 16, y + 16, 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            return '?';
        }
        const unsigned long pixel = XGetPixel(image, 0, 0);
        const int r = channel(pixel, image->red_mask);
        const int g = channel(pixel, image->green_mask);
        const int b = channel(pixel, image->blue_mask);
        XDestroyImage(image);
        if (g > r + 60 && g > b) {
            return 'g';
        }
        if (r > g + 60 && r > b) {
            return 'r';
        }
        return '?';
    }

    static int channel(unsigned long pixel, unsigned long mask) {
        if (mask == 0) {
            return 0;
        }
        int shift = 0;
        while (!((mask >> shift) & 1)) {
            ++shift;
        }
        const unsigned long max = mask >> shift;
        return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
    }

    Display* x_;
};

constexpr int LIGHT_X = 208, LIGHT_Y = 176;
constexpr int FIRST_LAMP_X = 0, FIRST_LAMP_Y = 208;
constexpr int SECOND_LAMP_X = 32, SECOND_LAMP_Y = 176;
constexpr int TOP_LAMP_X = 192, TOP_LAMP_Y = 16;

void xdotool(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

// A key held long enough for several frames to see it.
void tap(const char* keyName) {
    xdotool(std::string("keydown ") + keyName);
    std::this_thread::sleep_for(milliseconds(200));
    xdotool(std::string("keyup ") + keyName);
}

class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_.ready()) << "Xvfb did not start";
        ASSERT_TRUE(screen_.ready());
        // Without a window manager the key focus follows the pointer.
        xdotool("mousemove 160 120");
    }

    void expectEscapeEndsWithZero(Charge& game) {
        tap("Escape");
        const std::optional<int> status = game.waitForExit(milliseconds(5000));
        ASSERT_TRUE(status.has_value()) << "still running after ESC";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0) << game.stderrText();
    }

    VirtualDisplay display_;
    NullSoundHome home_;
    ScreenReader screen_{};
};

TEST_F(PlayTest, HoldingFInGreenClimbsAndIntoRedFallsBack) {
    Charge game({"1500", "extra", "arguments"}, CHARGE_SOURCE_DIR);
    ASSERT_TRUE(eventually([&] { return screen_.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); },
                           milliseconds(10000)))
        << "no frame shown; " << game.stderrText();
    EXPECT_TRUE(screen_.isRed(TOP_LAMP_X, TOP_LAMP_Y));
    ASSERT_TRUE(eventually([&] { return screen_.isGreen(LIGHT_X, LIGHT_Y); }, milliseconds(4000)))
        << "the light never turns green";

    xdotool("keydown f");
    EXPECT_TRUE(eventually([&] { return screen_.isGreen(TOP_LAMP_X, TOP_LAMP_Y); }, milliseconds(1400)))
        << "the lamps do not climb";
    EXPECT_TRUE(eventually([&] { return screen_.isRed(LIGHT_X, LIGHT_Y); }, milliseconds(2000)));
    EXPECT_TRUE(eventually([&] { return screen_.isRed(SECOND_LAMP_X, SECOND_LAMP_Y); },
                           milliseconds(500)))
        << "holding into red does not empty the charge";
    xdotool("keyup f");
    EXPECT_TRUE(screen_.isRed(TOP_LAMP_X, TOP_LAMP_Y));

    expectEscapeEndsWithZero(game);
}

TEST_F(PlayTest, RunsWithoutItsDataFolder) {
    TempDir elsewhere;
    Charge game({"1000"}, elsewhere.path());
    ASSERT_TRUE(eventually([&] { return screen_.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); },
                           milliseconds(10000)))
        << "no stand-in lamp; " << game.stderrText();
    EXPECT_TRUE(screen_.isRed(SECOND_LAMP_X, SECOND_LAMP_Y));
    expectEscapeEndsWithZero(game);
    EXPECT_NE(game.stderrText().find("data/images/green.tga"), std::string::npos);
    EXPECT_NE(game.stderrText().find("data/sounds/fanfare.wav"), std::string::npos);
}

} // namespace
