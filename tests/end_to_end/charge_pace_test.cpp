// The binary end to end where its frame rate matters: the pace it keeps when asked, up to the top of
// its range, the build's with a bad setting, and the climb when F is held unpaced. The frame rate is the machine's, so these
// run alone (RUN_SERIAL): their floors hold for the sanitized build with room to spare then.
#include "play_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST_F(PlayTest, HoldingFInGreenClimbsAndIntoRedFallsBack) {
    GameCopy unpaced(UNPACED);
    Charge game({"1500", "extra", "-x", "arguments"}, CHARGE_SOURCE_DIR, true, {}, unpaced.binary());
    ASSERT_TRUE(eventually([&] { return screen_.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); },
                           milliseconds(10000)))
        << "no frame shown; " << game.stderrText();
    EXPECT_TRUE(screen_.isRed(TOP_LAMP_X, TOP_LAMP_Y));
    ASSERT_TRUE(eventually([&] { return screen_.isGreen(LIGHT_X, LIGHT_Y); }, milliseconds(4000)))
        << "the light never turns green";

    ASSERT_TRUE(xdotool("keydown f"));
    EXPECT_TRUE(eventually([&] { return screen_.isGreen(TOP_LAMP_X, TOP_LAMP_Y); }, milliseconds(1400)))
        << "the lamps do not climb";
    EXPECT_TRUE(eventually([&] { return screen_.isRed(LIGHT_X, LIGHT_Y); }, milliseconds(2000)));
    EXPECT_TRUE(eventually([&] { return screen_.isRed(SECOND_LAMP_X, SECOND_LAMP_Y); },
                           milliseconds(500)))
        << "holding into red does not empty the charge";
    ASSERT_TRUE(xdotool("keyup f"));
    EXPECT_TRUE(screen_.isRed(TOP_LAMP_X, TOP_LAMP_Y));

    expectEscapeEndsWithZero(game);
}

// ---- The pace ----------------------------------------------------------

// Waits for the light to turn green, holds F, and reads the counter AFTER each of these times.
std::vector<std::optional<unsigned long>> countersWhileHoldingF(ScreenReader& screen, Charge& game,
                                                                 const std::vector<milliseconds>& after) {
    std::vector<std::optional<unsigned long>> counters;
    if (!eventually([&] { return screen.isRed(LIGHT_X, LIGHT_Y); }, milliseconds(15000)) ||
        !eventually([&] { return screen.isGreen(LIGHT_X, LIGHT_Y); }, milliseconds(15000))) {
        ADD_FAILURE() << "the light does not turn green; " << game.stderrText();
        return counters;
    }
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_TRUE(xdotool("keydown f"));
    for (milliseconds t : after) {
        std::this_thread::sleep_until(pressed + t);
        counters.push_back(screen.counter());
    }
    EXPECT_TRUE(xdotool("keyup f"));
    return counters;
}

class PaceTest : public PlayTest {};

TEST_F(PaceTest, AHundredFramesASecondWhenTheConfigurationAsks) {
    GameCopy paced(std::string(WINDOW_ONLY) + "[charge]\nframes_per_second = 100\n");
    Charge game({"6000"}, CHARGE_SOURCE_DIR, true, {}, paced.binary());
    waitForTheFirstFrame(game);
    const auto counters = countersWhileHoldingF(screen_, game, {milliseconds(2000), milliseconds(5000)});
    ASSERT_EQ(counters.size(), 2u);
    ASSERT_TRUE(counters[0] && counters[1]) << "the counter cannot be read";
    std::printf("report: paced at 100: charge %lu after 2 s of F, %.1f frames a second over the next 3 s\n",
                *counters[0], (*counters[1] - *counters[0]) / 3.0);
    EXPECT_NEAR(static_cast<double>(*counters[0]), 200, 30) << "charge after holding F for 2 s";
    EXPECT_NEAR((*counters[1] - *counters[0]) / 3.0, 100, 10) << "frames a second over the next 3 s";
    expectEscapeEndsWithZero(game);
}

struct UnpacedCase {
    const char* name;
    const char* setting; // the [charge] section's line, or "" for none
};

std::ostream& operator<<(std::ostream& os, const UnpacedCase& c) { return os << c.name; }

class UnpacedTest : public PaceTest, public ::testing::WithParamInterface<UnpacedCase> {};

// Unpaced, the frame rate is far above any pace the setting may ask for (1000 at most).
TEST_P(UnpacedTest, ClimbsFasterThanAnyPace) {
    GameCopy unpaced(std::string(WINDOW_ONLY) + GetParam().setting);
    Charge game({"2000"}, CHARGE_SOURCE_DIR, true, {}, unpaced.binary());
    waitForTheFirstFrame(game);
    const auto counters = countersWhileHoldingF(screen_, game, {milliseconds(1000)});
    ASSERT_EQ(counters.size(), 1u);
    ASSERT_TRUE(counters[0]) << "the counter cannot be read";
    std::printf("charge %lu after 1 s of F\n", *counters[0]);
    EXPECT_GT(*counters[0], 1500u) << "charge after holding F for 1 s";
    expectEscapeEndsWithZero(game);
}

INSTANTIATE_TEST_SUITE_P(Pace, UnpacedTest, ::testing::Values(UnpacedCase{"zero", "[charge]\nframes_per_second = 0\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The build's pace as its --help gives it; 0 for unpaced.
double builtPace() {
    Charge help({"--help"}, CHARGE_SOURCE_DIR, false);
    help.waitForExit(milliseconds(5000));
    std::smatch m;
    const std::string out = help.stdoutText();
    return std::regex_search(out, m, std::regex("It plays at ([0-9]+) frames a second")) ? std::stod(m[1]) : 0;
}

// The build as tools/play.sh starts it, with no configuration of the player's: the pace it was
// built with, the handheld's modelled pace unless told otherwise.
TEST_F(PaceTest, TheBuildPlaysAtItsConfiguredPace) {
    const double pace = builtPace();
    if (pace == 0) {
        GTEST_SKIP() << "this build sets no pace (-DCHARGE_FRAMES_PER_SECOND=0)";
    }
    Charge game({"6000"}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    const auto counters = countersWhileHoldingF(screen_, game, {milliseconds(1000), milliseconds(4000)});
    ASSERT_EQ(counters.size(), 2u);
    ASSERT_TRUE(counters[0] && counters[1]) << "the counter cannot be read";
    std::printf("report: the build's pace %.0f: %.1f frames a second measured\n", pace, (*counters[1] - *counters[0]) / 3.0);
    EXPECT_NEAR((*counters[1] - *counters[0]) / 3.0, pace, pace / 10) << "frames a second";
    expectEscapeEndsWithZero(game);
}

// The pace is frames, not pixels: the build's pace holds in the window 3 times as large that a
// 1920 x 1080 screen gets.
TEST(PaceAtScaleTest, TheBuildsPaceHoldsInAWindowThreeTimesAsLarge) {
    const double pace = builtPace();
    if (pace == 0) {
        GTEST_SKIP() << "this build sets no pace (-DCHARGE_FRAMES_PER_SECOND=0)";
    }
    VirtualDisplay display("1920x1080x24");
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    NullSoundHome home;
    ScreenReader screen;
    ASSERT_TRUE(screen.ready());
    screen.readAtScale(3);
    ASSERT_TRUE(xdotool("mousemove 480 360"));
    Charge game({"6000"}, CHARGE_SOURCE_DIR);
    ASSERT_TRUE(eventually([&] { return screen.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); }, milliseconds(10000)))
        << "no frame at 3 times the size; " << game.stderrText();
    const auto counters = countersWhileHoldingF(screen, game, {milliseconds(1000), milliseconds(4000)});
    ASSERT_EQ(counters.size(), 2u);
    ASSERT_TRUE(counters[0] && counters[1]) << "the counter cannot be read";
    std::printf("report: the build's pace %.0f at 3 times the size: %.1f frames a second measured\n", pace,
                (*counters[1] - *counters[0]) / 3.0);
    EXPECT_NEAR((*counters[1] - *counters[0]) / 3.0, pace, pace / 10) << "frames a second";
    ASSERT_TRUE(tap("Escape"));
    const std::optional<int> status = game.waitForExit(milliseconds(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << game.stderrText();
}

// Frames a second over the 3 s after the first second of F held in green.
std::optional<double> measuredPace(ScreenReader& screen, Charge& game) {
    const auto counters = countersWhileHoldingF(screen, game, {milliseconds(1000), milliseconds(4000)});
    if (counters.size() != 2 || !counters[0] || !counters[1]) {
        return std::nullopt;
    }
    return (*counters[1] - *counters[0]) / 3.0;
}

// The game's own lines, without those of the sound library.
std::string gamesLines(const std::string& err) {
    std::string lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("charge: ", 0) == 0) {
            lines += line + "\n";
        }
    }
    return lines;
}

struct BadPaceCase {
    const char* name;
    const char* value;
};

std::ostream& operator<<(std::ostream& os, const BadPaceCase& c) { return os << c.name; }

class BadPaceTest : public PaceTest, public ::testing::WithParamInterface<BadPaceCase> {};

// A value that is no pace is said in one line, naming the file, and the build's pace holds.
TEST_P(BadPaceTest, IsSaidAndTheBuildsPaceHolds) {
    const double built = builtPace();
    GameCopy copy(std::string(WINDOW_ONLY) + "[charge]\nframes_per_second = " + GetParam().value + "\n");
    Charge game({"6000"}, CHARGE_SOURCE_DIR, true, {}, copy.binary());
    waitForTheFirstFrame(game);
    const std::optional<double> pace = measuredPace(screen_, game);
    ASSERT_TRUE(pace.has_value()) << "the counter cannot be read";
    std::printf("frames_per_second = %s: %.1f frames a second\n", GetParam().value, *pace);
    if (built > 0) {
        EXPECT_NEAR(*pace, built, built / 10) << "frames a second";
    } else {
        EXPECT_GT(*pace, 1500) << "frames a second, unpaced as the build is";
    }
    expectEscapeEndsWithZero(game);
    char instead[64];
    std::snprintf(instead, sizeof instead, built > 0 ? "playing at the build's %.0f frames a second" :
                                                       "playing unpaced, as the build does", built);
    const std::string config = std::filesystem::path(copy.binary()).parent_path() / "allegro.cfg";
    EXPECT_EQ(gamesLines(game.stderrText()), std::string("charge: frames_per_second = ") + GetParam().value + " in " + config +
                                     " is not a whole number from 0 to 1000: " + instead + "\n");
}

INSTANTIATE_TEST_SUITE_P(Pace, BadPaceTest,
                         ::testing::Values(BadPaceCase{"number_then_text", "60fps"}, BadPaceCase{"negative", "-100"},
                                           BadPaceCase{"absurdly_large", "100000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The top of the setting's range holds to 2 %, drawing and presenting every frame.
TEST_F(PaceTest, AThousandFramesASecondHoldWhenAsked) {
    GameCopy paced(std::string(WINDOW_ONLY) + "[charge]\nframes_per_second = 1000\n");
    Charge game({"6000"}, CHARGE_SOURCE_DIR, true, {}, paced.binary());
    waitForTheFirstFrame(game);
    const std::optional<double> pace = measuredPace(screen_, game);
    ASSERT_TRUE(pace.has_value()) << "the counter cannot be read";
    std::printf("report: paced at 1000: %.1f frames a second measured\n", *pace);
    EXPECT_NEAR(*pace, 1000, 20) << "frames a second";
    expectEscapeEndsWithZero(game);
}

// The player's own ~/.allegrorc is read by the game as built (nothing beside the binary hides it),
// and its pace takes the build's place.
TEST_F(PaceTest, APlayersOwnAllegrorcSetsThePace) {
    const double pace = builtPace() == 50 ? 40 : 50;
    std::ofstream(home_.path() + "/.allegrorc") << "[charge]\nframes_per_second = " << pace << "\n";
    Charge game({"6000"}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    const auto counters = countersWhileHoldingF(screen_, game, {milliseconds(1000), milliseconds(4000)});
    ASSERT_EQ(counters.size(), 2u);
    ASSERT_TRUE(counters[0] && counters[1]) << "the counter cannot be read";
    std::printf("report: asked by ~/.allegrorc for %.0f: %.1f frames a second measured\n", pace,
                (*counters[1] - *counters[0]) / 3.0);
    EXPECT_NEAR((*counters[1] - *counters[0]) / 3.0, pace, pace / 10) << "frames a second";
    expectEscapeEndsWithZero(game);
}

} // namespace
