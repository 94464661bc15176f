// The charge binary end to end: real Xvfb, real key events from xdotool, pixels read back from X.
#include "damaged_tga.h"
#include "driver.h"
#include "wcag.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

// ---- Arguments and start-up failures (no window opens) --------------------

struct ArgCase {
    // PROBLEM is a piece of text that stderr must contain; NAME becomes the test's name.
    const char* name;
    std::vector<std::string> args;
    const char* problem;
};

std::ostream& operator<<(std::ostream& os, const ArgCase& c) { return os << c.name; }

// Each case is one INTERVAL_MS argument the game must refuse before opening a window; leading
// zeros must not change the verdict, whether the value is zero or too large.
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

// The exit status must be 2, and stderr must hold the problem and the usage on one line: its first
// newline must be its last character.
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

// Each instance is named by its case, so the names must be unique and usable as test names.
INSTANTIATE_TEST_SUITE_P(BadArguments, ArgumentTest, ::testing::ValuesIn(ARG_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// rfind at position 0 returns 0 only when stdout begins with the usage text; stderr must stay
// empty for both flags.
TEST(HelpTest, PrintsTheUsageOnStandardOutputAndExitsWithZero) {
    for (const char* flag : {"-h", "--help"}) {
        Charge game({flag}, CHARGE_SOURCE_DIR, false);
        const std::optional<int> status = game.waitForExit(milliseconds(5000));
        ASSERT_TRUE(status.has_value()) << flag;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << flag;
        EXPECT_EQ(game.stdoutText().rfind("usage: charge INTERVAL_MS", 0), 0u) << flag << ": " << game.stdoutText();
        EXPECT_EQ(game.stderrText(), "") << flag;
    }
}

struct DisplayCase {
    const char* name;
    const char* display; // nullptr: unset
};

std::ostream& operator<<(std::ostream& os, const DisplayCase& c) { return os << c.name; }

// DISPLAY unset, set but empty, and naming a display number that no server is expected to hold.
const DisplayCase DISPLAY_CASES[] = {
    {"unset", nullptr},
    {"empty", ""},
    {"no_server", ":4999"},
};

class NoDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

// DISPLAY is unset again once the game has been started, so a value set for this case does not
// reach the next one.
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
    // Not 0 and not 2: the game got past its arguments and failed at the display, exiting with a
    // message rather than being killed by a signal.
    EXPECT_NE(WEXITSTATUS(*status), 0);
    EXPECT_NE(WEXITSTATUS(*status), 2);
    EXPECT_NE(game.stderrText().find("X display"), std::string::npos) << game.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Display, NoDisplayTest, ::testing::ValuesIn(DISPLAY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Playing under Xvfb ---------------------------------------------------

constexpr int LIGHT_X = 208, LIGHT_Y = 176;
// Top-left corners of 32 x 32 squares in the 320 x 240 frame, as discLuminance reads them; the
// light's centre is sampled at +16 each way.
constexpr int FIRST_LAMP_X = 0, FIRST_LAMP_Y = 208;
constexpr int SECOND_LAMP_X = 32, SECOND_LAMP_Y = 176;
constexpr int TOP_LAMP_X = 192, TOP_LAMP_Y = 16;

class PlayTest : public ::testing::Test {
protected:
    // Every play test needs Xvfb and a reader of its screen before the game starts.
    void SetUp() override {
        ASSERT_TRUE(display_.ready()) << "Xvfb did not start";
        ASSERT_TRUE(screen_.ready());
        // Without a window manager the key focus follows the pointer.
        ASSERT_TRUE(xdotool("mousemove 160 120"));
    }

    // The exit status must be 0 within 5 seconds of one Escape; stderr is printed when it is not.
    void expectEscapeEndsWithZero(Charge& game) {
        ASSERT_TRUE(tap("Escape"));
        const std::optional<int> status = game.waitForExit(milliseconds(5000));
        ASSERT_TRUE(status.has_value()) << "still running after ESC";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0) << game.stderrText();
    }

    // The game is up once its first lamp shows.
    void waitForTheFirstFrame(Charge& game) {
        // Up to 10 seconds for the first lamp to show green.
        ASSERT_TRUE(eventually([&] { return screen_.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); },
                               milliseconds(10000)))
            << "no frame shown; " << game.stderrText();
    }

    // Members are constructed in declaration order, so the display starts before the screen reader
    // is made, and they are destroyed in reverse.
    VirtualDisplay display_;
    NullSoundHome home_;
    ScreenReader screen_{};
};

// A player who sees no hue: a greyscale copy of one frame tells the light's state. It looks like the
// first lamp (always lit) or the top one (unlit at the start), and differs from the other state by
// a contrast ratio of at least 4.5:1 in grey alone.
TEST_F(PlayTest, TheLightReadsFromAGreyscaleFrameAlone) {
    Charge game({"600"}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    using Frame = std::vector<std::array<int, 3>>;
    // Mean grey of a lamp's disc, as the luminance of that grey.
    auto discLuminance = [](const Frame& frame, int left, int top) {
        double sum = 0;
        int count = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // Keeps the pixels within 12 of the square's centre (15.5, 15.5): at x = y = 15
                // the sum is 1 + 1 = 2, inside 576; at x = 0, y = 15 it is 961 + 1, outside.
                if ((2 * x - 31) * (2 * x - 31) + (2 * y - 31) * (2 * y - 31) <= 24 * 24) {
                    const std::array<int, 3>& p = frame[(top + y) * 320 + left + x];
                    // The pixel's grey by the Rec. 601 weights; the mean, scaled to 0..1, then
                    // goes through linearChannel before contrastRatio compares it.
                    sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                    ++count;
                }
            }
        }
        return linearChannel(sum / count / 255);
    };
    int seen[2] = {0, 0};
    // Up to 400 frames, until at least three of each colour of the light are seen.
    for (int frames = 0; frames < 400 && (seen[0] < 3 || seen[1] < 3); ++frames) {
        const Frame frame = screen_.frame(320, 240);
        ASSERT_EQ(frame.size(), 320u * 240u);
        const std::array<int, 3>& centre = frame[(LIGHT_Y + 16) * 320 + LIGHT_X + 16];
        // A colour counts only when one channel leads the other by more than 60; a frame caught
        // between the two is skipped and the next is read at once, with no sleep.
        const bool green = centre[1] > centre[0] + 60, red = centre[0] > centre[1] + 60;
        if (!green && !red) {
            continue;
        }
        const double light = discLuminance(frame, LIGHT_X, LIGHT_Y);
        const double lit = discLuminance(frame, FIRST_LAMP_X, FIRST_LAMP_Y);
        const double unlit = discLuminance(frame, TOP_LAMP_X, TOP_LAMP_Y);
        // A green light must be nearer the lit lamp in grey and a red one nearer the unlit lamp,
        // and each must differ from the other lamp by at least 4.5:1.
        EXPECT_EQ(std::abs(light - lit) < std::abs(light - unlit), green)
            << "light " << light << " between lit " << lit << " and unlit " << unlit;
        EXPECT_GE(contrastRatio(light, green ? unlit : lit), 4.5)
            << "light " << light << " against " << (green ? "unlit " : "lit ") << (green ? unlit : lit);
        // The bool indexes the count: seen[0] counts red frames and seen[1] green ones.
        ++seen[green];
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_GE(seen[0], 3) << "frames with the light red";
    EXPECT_GE(seen[1], 3) << "frames with the light green";
    expectEscapeEndsWithZero(game);
}

// Damaged art in every image slot: stand-ins drawn, each file named with why, ESC still quits.
class DamagedArtTest : public PlayTest, public ::testing::WithParamInterface<TgaCase> {};

// The same damaged file goes into all three image slots of a fresh folder, with the real sounds
// copied beside them, so only the pictures differ from a normal run.
TEST_P(DamagedArtTest, DrawsStandInsNamesEachFileAndQuitsWithZero) {
    const TgaCase& c = GetParam();
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.path() + "/data/images");
    fs::copy(std::string(CHARGE_SOURCE_DIR) + "/data/sounds", dir.path() + "/data/sounds");
    const char* slots[] = {"background", "green", "red"};
    for (const char* slot : slots) {
        writeFile(dir.path() + "/data/images/" + slot + ".tga", c.bytes);
    }
    Charge game({"1000"}, dir.path());
    waitForTheFirstFrame(game);
    EXPECT_TRUE(screen_.isRed(SECOND_LAMP_X, SECOND_LAMP_Y)) << "no stand-in for the unlit lamp";
    expectEscapeEndsWithZero(game);
    const std::string err = game.stderrText();
    for (const char* slot : slots) {
        const std::string named = "charge: " + dir.path() + "/data/images/" + slot + ".tga: ";
        const std::size_t at = err.find(named);
        ASSERT_NE(at, std::string::npos) << slot << " not named: " << err;
        const std::string line = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(line.find(c.said), std::string::npos) << line;
        EXPECT_NE(line.find(", drawing a stand-in"), std::string::npos) << line;
    }
}

// Built once, and held in a named vector for ValuesIn.
const std::vector<TgaCase> DAMAGED = damagedTgas();

INSTANTIATE_TEST_SUITE_P(Damage, DamagedArtTest, ::testing::ValuesIn(DAMAGED),
                         [](const auto& info) { return info.param.name; });

// Ctrl-C and kill end the game as ESC does, then by the same signal: no abort, no core.
class StopSignalTest : public PlayTest, public ::testing::WithParamInterface<int> {};

// The game must end by the very signal it was sent, without a core dump and without the library's
// shutdown text on stderr.
TEST_P(StopSignalTest, EndsCleanlyByThatSignal) {
    const int signalNumber = GetParam();
    Charge game({"1000"}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    ASSERT_EQ(kill(game.pid(), signalNumber), 0);
    const std::optional<int> status = game.waitForExit(milliseconds(5000));
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit " << WEXITSTATUS(*status) << "; " << game.stderrText();
    EXPECT_EQ(WTERMSIG(*status), signalNumber);
    EXPECT_FALSE(WCOREDUMP(*status));
    EXPECT_EQ(game.stderrText().find("Shutting down Allegro"), std::string::npos) << game.stderrText();
}

// Test names are SIGINT and SIGTERM, after the signal each instance sends.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM"); });

// The message must appear once: a second search, started past the first match, must find nothing.
TEST_F(PlayTest, SaysOnceThatItPlaysWithoutSound) {
    NullSoundHome noSound(false);
    Charge game({"1000"}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    expectEscapeEndsWithZero(game);
    const std::string err = game.stderrText();
    const std::string line = "charge: playing without sound: ";
    const std::size_t first = err.find(line);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(line, first + line.size()), std::string::npos) << "more than once: " << err;
}

// On a screen larger than the game, a 320 x 240 window and nothing covering the screen.
TEST(WindowTest, OpensAWindowNotTheFullScreenMode) {
    // A screen larger than the game's 320 x 240, so a window can be told apart from one that
    // covers the whole screen.
    VirtualDisplay display("1024x768x24");
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    NullSoundHome home;
    ScreenReader screen;
    ASSERT_TRUE(screen.ready());
    Charge game({"1000"}, CHARGE_SOURCE_DIR);
    ASSERT_TRUE(eventually([&] { return screen.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); }, milliseconds(10000)))
        << "no frame at the window's place; " << game.stderrText();
    const std::pair<int, int> gameWindow(320, 240);
    const std::vector<std::pair<int, int>> windows = screen.topLevelWindowSizes();
    EXPECT_NE(std::find(windows.begin(), windows.end(), gameWindow), windows.end()) << "no 320 x 240 window";
    // No top-level window may be the size of the whole screen.
    EXPECT_EQ(std::find(windows.begin(), windows.end(), screen.screenSize()), windows.end())
        << "a window covers the whole screen";
    // Not a PlayTest, so the pointer is moved here to give the window the key focus before Escape.
    ASSERT_TRUE(xdotool("mousemove 160 120"));
    ASSERT_TRUE(tap("Escape"));
    const std::optional<int> status = game.waitForExit(milliseconds(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(PlayTest, HoldingFInGreenClimbsAndIntoRedFallsBack) {
    // Extra arguments after the interval must not stop the game; 1500 ms between changes of the
    // light.
    Charge game({"1500", "extra", "arguments"}, CHARGE_SOURCE_DIR);
    ASSERT_TRUE(eventually([&] { return screen_.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); },
                           milliseconds(10000)))
        << "no frame shown; " << game.stderrText();
    // At the start the top lamp is unlit.
    EXPECT_TRUE(screen_.isRed(TOP_LAMP_X, TOP_LAMP_Y));
    ASSERT_TRUE(eventually([&] { return screen_.isGreen(LIGHT_X, LIGHT_Y); }, milliseconds(4000)))
        << "the light never turns green";

    ASSERT_TRUE(xdotool("keydown f"));
    // Holding f while the light is green must light the top lamp within 1.4 seconds.
    EXPECT_TRUE(eventually([&] { return screen_.isGreen(TOP_LAMP_X, TOP_LAMP_Y); }, milliseconds(1400)))
        << "the lamps do not climb";
    EXPECT_TRUE(eventually([&] { return screen_.isRed(LIGHT_X, LIGHT_Y); }, milliseconds(2000)));
    // Still holding f once the light is red, the second lamp must go out within half a second.
    EXPECT_TRUE(eventually([&] { return screen_.isRed(SECOND_LAMP_X, SECOND_LAMP_Y); },
                           milliseconds(500)))
        << "holding into red does not empty the charge";
    ASSERT_TRUE(xdotool("keyup f"));
    // Read straight after the key is released: the charge must stay empty.
    EXPECT_TRUE(screen_.isRed(TOP_LAMP_X, TOP_LAMP_Y));

    expectEscapeEndsWithZero(game);
}

TEST_F(PlayTest, RunsWithoutItsDataFolder) {
    TempDir elsewhere;
    // An empty folder: no data/ for the game to find there.
    Charge game({"1000"}, elsewhere.path());
    waitForTheFirstFrame(game);
    EXPECT_TRUE(screen_.isRed(SECOND_LAMP_X, SECOND_LAMP_Y));
    expectEscapeEndsWithZero(game);
    const std::string err = game.stderrText();
    EXPECT_NE(err.find("charge: " + elsewhere.path() + "/data/images/green.tga: cannot be opened"), std::string::npos)
        << err;
    EXPECT_NE(err.find("cannot load " + elsewhere.path() + "/data/sounds/fanfare.wav"), std::string::npos) << err;
    const std::string advice = "start the game from the folder that holds data/";
    const std::size_t at = err.find(advice);
    EXPECT_NE(at, std::string::npos) << err;
    // The advice must appear once: no match may start past the first.
    EXPECT_EQ(err.find(advice, at + 1), std::string::npos) << "said more than once";
}

} // namespace
