// The charge binary end to end: real Xvfb, real key events from xdotool, pixels read back from X.
#include "damaged_tga.h"
#include "driver.h"
#include "play_test.h"
#include "stand_in_pad.h"
#include "wcag.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

// ---- Arguments and start-up failures (no window opens) --------------------

struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    const char* problem;
};

std::ostream& operator<<(std::ostream& os, const ArgCase& c) { return os << c.name; }

// The binary's side of the interval's rules (tests/unit/interval_test.cpp has them all).
const ArgCase ARG_CASES[] = {
    {"missing", {}, "missing"},
    {"letters", {"abc"}, "not a whole decimal number"},
    {"zero", {"0"}, "above 0"},
    {"just_too_large", {"1800001"}, "too large"},
    {"unknown_option", {"-x"}, "charge: unknown option -x (usage: charge"},
    {"unknown_long_option", {"--pace=50"}, "charge: unknown option --pace=50 (usage: charge"},
    {"unknown_option_before_an_interval", {"-x", "1000"}, "charge: unknown option -x (usage: charge"},
    {"negative_is_an_interval_not_an_option", {"-5"}, "above 0"},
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

TEST(HelpTest, PrintsTheUsageOnStandardOutputAndExitsWithZero) {
    for (const char* flag : {"-h", "--help"}) {
        Charge game({flag}, CHARGE_SOURCE_DIR, false);
        const std::optional<int> status = game.waitForExit(milliseconds(5000));
        ASSERT_TRUE(status.has_value()) << flag;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << flag;
        const std::string out = game.stdoutText();
        EXPECT_EQ(out.rfind("usage: charge INTERVAL_MS", 0), 0u) << flag << ": " << out;
        for (const char* named : {"F is B", "ESC or the window's close button quits", "data/ in the folder it is started in",
                                  "window_scale = N", "gamepad: read through ", "BTN_SOUTH (the bottom face button) is B",
                                  "pad_b = BTN_... and pad_start = BTN_...", "F11"}) {
            EXPECT_NE(out.find(named), std::string::npos) << flag << " does not say \"" << named << "\": " << out;
        }
        EXPECT_EQ(game.stderrText(), "") << flag;
    }
}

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

// ---- A light that strobes ------------------------------------------------------

struct StrobeCase {
    const char* name;
    const char* interval;
    const char* rate; // the flashes a second said, or nullptr for no line
};

std::ostream& operator<<(std::ostream& os, const StrobeCase& c) { return os << c.name; }

// More than three flashes a second is past WCAG 2.3.1's threshold: said once before the window opens,
// and the game plays as asked.
const StrobeCase STROBE_CASES[] = {
    {"OneMillisecond", "1", "1000"},
    {"AHundred", "100", "10"},
    {"JustOverThreeASecond", "333", "3.003"},
    {"ThreeASecondIsWithin", "334", nullptr},
    {"TheMenusSecond", "1000", nullptr},
};

class StrobeTest : public PlayTest, public ::testing::WithParamInterface<StrobeCase> {};

TEST_P(StrobeTest, SaysSoOnceAndPlaysAsAsked) {
    const StrobeCase& c = GetParam();
    Charge game({c.interval}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    expectEscapeEndsWithZero(game);
    const std::string said = c.rate ? std::string("charge: warning: at ") + c.interval +
                                          " ms the light flashes red and green " + c.rate +
                                          " times a second, more than the 3 a second of WCAG 2.3.1, which can bring "
                                          "on seizures; 334 ms or more keeps within it\n"
                                    : "";
    EXPECT_EQ(game.stderrText(), said);
}

INSTANTIATE_TEST_SUITE_P(Interval, StrobeTest, ::testing::ValuesIn(STROBE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Playing under Xvfb ---------------------------------------------------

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
                if ((2 * x - 31) * (2 * x - 31) + (2 * y - 31) * (2 * y - 31) <= 24 * 24) {
                    const std::array<int, 3>& p = frame[(top + y) * 320 + left + x];
                    sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                    ++count;
                }
            }
        }
        return linearChannel(sum / count / 255);
    };
    int seen[2] = {0, 0};
    for (int frames = 0; frames < 400 && (seen[0] < 3 || seen[1] < 3); ++frames) {
        const Frame frame = screen_.frame(320, 240);
        ASSERT_EQ(frame.size(), 320u * 240u);
        const std::array<int, 3>& centre = frame[centreOf(LIGHT_Y) * 320 + centreOf(LIGHT_X)];
        const char hue = lampHue(centre[0], centre[1], centre[2]);
        if (hue == '?') {
            continue;
        }
        const bool green = hue == 'g';
        const double light = discLuminance(frame, LIGHT_X, LIGHT_Y);
        const double lit = discLuminance(frame, FIRST_LAMP_X, FIRST_LAMP_Y);
        const double unlit = discLuminance(frame, TOP_LAMP_X, TOP_LAMP_Y);
        EXPECT_EQ(std::abs(light - lit) < std::abs(light - unlit), green)
            << "light " << light << " between lit " << lit << " and unlit " << unlit;
        EXPECT_GE(contrastRatio(light, green ? unlit : lit), 4.5)
            << "light " << light << " against " << (green ? "unlit " : "lit ") << (green ? unlit : lit);
        ++seen[green];
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_GE(seen[0], 3) << "frames with the light red";
    EXPECT_GE(seen[1], 3) << "frames with the light green";
    expectEscapeEndsWithZero(game);
}

// "1000": the light changes once a second, measured on the screen over several changes.
TEST_F(PlayTest, TheLightChangesOnceASecondAt1000) {
    Charge game({"1000"}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    std::vector<std::chrono::steady_clock::time_point> changes;
    bool green = screen_.isGreen(LIGHT_X, LIGHT_Y);
    const auto end = std::chrono::steady_clock::now() + milliseconds(7000);
    while (changes.size() < 6 && std::chrono::steady_clock::now() < end) {
        const bool now = screen_.isGreen(LIGHT_X, LIGHT_Y);
        if (now != green && (now || screen_.isRed(LIGHT_X, LIGHT_Y))) {
            changes.push_back(std::chrono::steady_clock::now());
            green = now;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    ASSERT_EQ(changes.size(), 6u) << "the light changed " << changes.size() << " times in 7 s";
    const double mean = std::chrono::duration<double, std::milli>(changes.back() - changes.front()).count() / 5;
    EXPECT_NEAR(mean, 1000, 30) << "mean time between changes, in ms";
    expectEscapeEndsWithZero(game);
}

// The screen is 16-bit, 5 bits of red, 6 of green, 5 of blue: every level X shows is one of those
// widened to 8 bits, and green shows levels that 5 bits have not.
TEST_F(PlayTest, TheScreenHas16BitsAColour) {
    Charge game({"1000"}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    std::array<std::set<int>, 3> levels;
    for (const std::array<int, 3>& p : screen_.frame(320, 240)) {
        for (int c = 0; c < 3; ++c) {
            levels[c].insert(p[c]);
        }
    }
    // Within one of a level of BITS bits widened to 8.
    auto of = [](int value, int bits) {
        const int top = (1 << bits) - 1;
        const int nearest = (value * top + 127) / 255;
        return std::abs(nearest * 255.0 / top - value) <= 1.0;
    };
    for (int c = 0; c < 3; ++c) {
        for (int v : levels[c]) {
            EXPECT_TRUE(of(v, c == 1 ? 6 : 5)) << "channel " << c << " shows " << v;
        }
    }
    EXPECT_TRUE(std::any_of(levels[1].begin(), levels[1].end(), [&](int v) { return !of(v, 5); }))
        << "green shows only 5-bit levels";
    expectEscapeEndsWithZero(game);
}

// Damaged art in every image slot: stand-ins drawn, each file named with why, ESC still quits.
class DamagedArtTest : public PlayTest, public ::testing::WithParamInterface<TgaCase> {};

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
    // And once what the images should be.
    const std::string advice = "charge: the images are Targa pictures, background.tga 320 x 240";
    const std::size_t first = err.find(advice);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(advice, first + 1), std::string::npos) << "advised more than once: " << err;
}

// What the game itself refuses: not a short colour map, which it fills up, nor a greyscale picture
// with alpha, which it makes true colour.
std::vector<TgaCase> refusedByTheGame() {
    std::vector<TgaCase> cases;
    for (const TgaCase& c : damagedTgas()) {
        if (!c.gameFillsIt) {
            cases.push_back(c);
        }
    }
    return cases;
}

const std::vector<TgaCase> DAMAGED = refusedByTheGame();

INSTANTIATE_TEST_SUITE_P(Damage, DamagedArtTest, ::testing::ValuesIn(DAMAGED),
                         [](const auto& info) { return info.param.name; });

// Ctrl-C and kill end the game as ESC does, then by the same signal: no abort, no core.
class StopSignalTest : public PlayTest, public ::testing::WithParamInterface<int> {};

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

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM"); });

// A player without a sound card turns the sound off in their own ~/.allegrorc: the library then
// asks ALSA nothing, so none of its lines come, and the game says the one line of its own, which
// names the player's choice and the file it is in, not a fault.
TEST_F(PlayTest, SoundTurnedOffInThePlayersAllegrorcQuietsAlsa) {
    NullSoundHome noCard(false);
    std::ofstream(noCard.path() + "/.allegrorc") << "[sound]\ndigi_card = 0\nmidi_card = 0\n";
    Charge game({"1000"}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    expectEscapeEndsWithZero(game);
    const std::string err = game.stderrText();
    EXPECT_EQ(err, "charge: sound off (digi_card = 0 in ~/.allegrorc)\n");
}

// The file the library read is the one named: an allegro.cfg beside the game comes first.
TEST_F(PlayTest, SoundTurnedOffBesideTheGameNamesThatFile) {
    NullSoundHome noCard(false);
    std::ofstream(noCard.path() + "/.allegrorc") << "[sound]\ndigi_card = 0\n";
    GameCopy copy(std::string(WINDOW_ONLY) + "[sound]\ndigi_card = 0\nmidi_card = 0\n");
    Charge game({"1000"}, CHARGE_SOURCE_DIR, true, {}, copy.binary());
    waitForTheFirstFrame(game);
    expectEscapeEndsWithZero(game);
    const std::string config = std::filesystem::path(copy.binary()).parent_path() / "allegro.cfg";
    EXPECT_EQ(game.stderrText(), "charge: sound off (digi_card = 0 in " + config + ")\n");
}

// Without a sound card the sound library's ALSA driver fails, and ALSA says why in lines of its own
// (no card, no mixer, no sequencer): they are folded into the game's one line, with the digital and
// the MIDI driver autodetected as ever; CHARGE_DEBUG_SOUND=1 lets them through, with the library's
// reason after the game's line.
struct NoCardCase {
    const char* name;
    bool debug;
};

std::ostream& operator<<(std::ostream& os, const NoCardCase& c) { return os << c.name; }

class NoSoundCardTest : public PlayTest, public ::testing::WithParamInterface<NoCardCase> {};

TEST_P(NoSoundCardTest, SaysOneLineOfItsOwn) {
    const NoCardCase& c = GetParam();
    NullSoundHome noSound(false);
    std::vector<std::string> wrapper;
    if (c.debug) {
        wrapper = {"env", "CHARGE_DEBUG_SOUND=1"};
    }
    Charge game({"1000"}, CHARGE_SOURCE_DIR, true, wrapper);
    waitForTheFirstFrame(game);
    expectEscapeEndsWithZero(game);
    const std::string err = game.stderrText();
    const std::string line = "charge: no sound card: playing without sound";
    if (!c.debug) {
        EXPECT_EQ(err, line + "\n");
        return;
    }
    EXPECT_NE(err.find("ALSA lib "), std::string::npos) << "ALSA's own lines: " << err;
    const std::size_t at = err.find(line + ": ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + line.size()), std::string::npos) << "more than once: " << err;
}

INSTANTIATE_TEST_SUITE_P(Sound, NoSoundCardTest,
                         ::testing::Values(NoCardCase{"Quiet", false}, NoCardCase{"DebugSoundLetsAlsaThrough", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A gamepad ----------------------------------------------------------------

// The game with gamepads: the stand-in (tests/helpers/pad_shim.cpp), preloaded into it, serves the
// game's reading of the kernel's event devices a folder of pads shaped as the kernel's drivers make
// them, and the library's joystick driver a pad of its own.
class GamepadPlayTest : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        // The preload reaches a program the dynamic loader starts, which the game always is here.
        if (std::system(("ldd " + chargeBinary() + " >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << "the game is not dynamically linked: no stand-in pad can be preloaded into it, and "
                            "this machine's /dev/uinput is not used";
        }
    }

    // The game started with the stand-in's ENVIRONMENT.
    std::unique_ptr<Charge> play(const std::string& interval, const std::vector<std::string>& environment) {
        std::vector<std::string> wrapper = {"env", "LD_PRELOAD=" CHARGE_PAD_SHIM};
        wrapper.insert(wrapper.end(), environment.begin(), environment.end());
        // The sanitized game would refuse a library loaded before its sanitizer's.
        const char* asan = std::getenv("ASAN_OPTIONS");
        wrapper.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") +
                          "verify_asan_link_order=0");
        auto game = std::make_unique<Charge>(std::vector<std::string>{interval}, CHARGE_SOURCE_DIR, true, wrapper);
        waitForTheFirstFrame(*game);
        return game;
    }

    // Holds a control through a green light for HOLD and lets go; the charge then shown.
    template <typename Hold>
    std::optional<unsigned long> holdInGreen(Charge& game, Hold hold, milliseconds howLong) {
        if (!eventually([&] { return screen_.isRed(LIGHT_X, LIGHT_Y); }, milliseconds(10000)) ||
            !eventually([&] { return screen_.isGreen(LIGHT_X, LIGHT_Y); }, milliseconds(10000))) {
            ADD_FAILURE() << "the light does not turn green; " << game.stderrText();
            return std::nullopt;
        }
        EXPECT_TRUE(hold(true));
        std::this_thread::sleep_for(howLong);
        EXPECT_TRUE(hold(false));
        std::this_thread::sleep_for(milliseconds(100));
        return screen_.counter();
    }

    void expectEndedWithZero(Charge& game, const char* by) {
        const std::optional<int> status = game.waitForExit(milliseconds(5000));
        ASSERT_TRUE(status.has_value()) << "still running after " << by;
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0) << game.stderrText();
    }

    StandInInput input_;
};

// A PlayStation pad, whose joystick API's button 7 is R2: its bottom face button charges in green,
// R2 does not quit, its START does.
TEST_F(GamepadPlayTest, ThePadsBottomButtonChargesAndItsStartQuits) {
    StandInEventPad pad(input_, 4, PadModel::DualSense);
    ASSERT_TRUE(pad.ready());
    auto game = play("3000", input_.environment());
    const std::optional<unsigned long> charged =
        holdInGreen(*game, [&](bool down) { return pad.press(PadControl::South, down); }, milliseconds(1000));
    ASSERT_TRUE(charged.has_value()) << "the counter cannot be read";
    EXPECT_GE(*charged, 40u) << "charge after holding BTN_SOUTH for 1 s in green";
    EXPECT_EQ(screen_.counter(), charged) << "let go, the charge is kept";
    ASSERT_TRUE(pad.press(PadControl::R2));
    EXPECT_FALSE(game->waitForExit(milliseconds(500)).has_value()) << "R2, the joystick API's button 7, quit";
    ASSERT_TRUE(pad.press(PadControl::R2, false) && pad.press(PadControl::Start));
    expectEndedWithZero(*game, "the pad's START");
    EXPECT_EQ(game->stderrText(), "") << "the pad is remarked on";
}

// A pad plugged in once the game has started plays; pulled out with B held, the charge stops.
TEST_F(GamepadPlayTest, APadPluggedInWhileItRunsPlays) {
    auto game = play("3000", input_.environment());
    StandInEventPad pad(input_, 0, PadModel::SwitchPro);
    ASSERT_TRUE(pad.ready());
    std::this_thread::sleep_for(milliseconds(1000));
    const std::optional<unsigned long> charged =
        holdInGreen(*game, [&](bool down) { return pad.press(PadControl::South, down); }, milliseconds(1000));
    ASSERT_TRUE(charged.has_value()) << "the counter cannot be read";
    EXPECT_GE(*charged, 40u) << "charge after holding BTN_SOUTH for 1 s in green";
    ASSERT_TRUE(pad.press(PadControl::Start));
    expectEndedWithZero(*game, "the pad's START");
}

// The player's ~/.allegrorc chooses other buttons by the kernel's names: then the defaults do nothing.
TEST_F(GamepadPlayTest, ThePlayersFileChoosesItsButtons) {
    std::ofstream(home_.path() + "/.allegrorc") << "[charge]\npad_b = BTN_EAST\npad_start = BTN_SELECT\n";
    StandInEventPad pad(input_, 0, PadModel::Xbox360);
    ASSERT_TRUE(pad.ready());
    auto game = play("3000", input_.environment());
    const std::optional<unsigned long> bySouth =
        holdInGreen(*game, [&](bool down) { return pad.press(PadControl::South, down); }, milliseconds(500));
    ASSERT_TRUE(bySouth.has_value()) << "the counter cannot be read";
    EXPECT_EQ(*bySouth, 0u) << "BTN_SOUTH, no longer B, charged";
    const std::optional<unsigned long> byEast =
        holdInGreen(*game, [&](bool down) { return pad.press(PadControl::East, down); }, milliseconds(500));
    ASSERT_TRUE(byEast.has_value()) << "the counter cannot be read";
    EXPECT_GE(*byEast, 20u) << "the chosen B did not charge";
    ASSERT_TRUE(pad.press(PadControl::Start));
    EXPECT_FALSE(game->waitForExit(milliseconds(500)).has_value()) << "BTN_START, no longer START, quit";
    ASSERT_TRUE(pad.press(PadControl::Select));
    expectEndedWithZero(*game, "the chosen START");
    EXPECT_EQ(game->stderrText(), "");
}

// Where no event device can be read, the library's joystick driver reads the pad, its buttons by the
// kernel's button map of it.
TEST_F(GamepadPlayTest, WithoutEventDevicesTheLibrarysDriverReadsThePad) {
    StandInPad pad(8, 13, buttonMapOf(PadModel::DualSense));
    ASSERT_TRUE(pad.ready());
    auto game = play("3000", pad.environment());
    const std::optional<unsigned long> charged =
        holdInGreen(*game, [&](bool down) { return pad.press(0, down); }, milliseconds(1000));
    ASSERT_TRUE(charged.has_value()) << "the counter cannot be read";
    EXPECT_GE(*charged, 40u) << "charge after holding the pad's first button for 1 s in green";
    ASSERT_TRUE(pad.press(7));
    EXPECT_FALSE(game->waitForExit(milliseconds(500)).has_value()) << "R2, button 7, quit";
    ASSERT_TRUE(pad.press(9));
    expectEndedWithZero(*game, "the pad's START, button 9");
}

// ---- The window: its size, its class and its icon --------------------------

// The game's first frame (charge 0, the light red) as frame_dump draws it: RGB565, rows from the top.
std::vector<std::uint16_t> theFirstFrame() {
    TempDir out;
    const std::string command = std::string("cd " CHARGE_SOURCE_DIR " && " CHARGE_FRAME_DUMP " ") + out.path();
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    const Bytes bytes = readFile(out.path() + "/charge-0-red.rgb565");
    std::vector<std::uint16_t> frame;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        frame.push_back(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return frame;
}

struct ScaleCase {
    const char* name;
    const char* screen;  // Xvfb's
    const char* setting; // [charge] window_scale, or nullptr for none
    int scale;
    const char* said = nullptr; // the line said of the setting, after "charge: window_scale = SETTING in ~/.allegrorc "
};

std::ostream& operator<<(std::ostream& os, const ScaleCase& c) { return os << c.name; }

const ScaleCase SCALE_CASES[] = {
    {"SetTo1IsTodaysWindow", "1920x1080x24", "1", 1},
    {"SetTo2", "1920x1080x24", "2", 2},
    {"SetTo3", "1920x1080x24", "3", 3},
    // The largest whose height fits in three quarters of the screen's: 720 in 810.
    {"DefaultOnA1920x1080Screen", "1920x1080x24", nullptr, 3},
    {"DefaultOnA1024x768Screen", "1024x768x24", nullptr, 2},
    // Not even 240 fits in 360: the game's own size.
    {"DefaultOnA640x480Screen", "640x480x24", nullptr, 1},
    // A value that is no scale: said, and the largest that fits.
    {"NotAScaleIsSaidAndTheDefaultShown", "1920x1080x24", "2x", 3,
     "is not a whole number from 1 to 16: showing the window 3 times as large, the largest that fits"},
    {"TooLargeIsSaidAndTheDefaultShown", "1920x1080x24", "17", 3,
     "is not a whole number from 1 to 16: showing the window 3 times as large, the largest that fits"},
    // A scale whose window the screen cannot hold: said, and the largest it holds, 1280 x 960.
    {"LargerThanTheScreenIsSaidAndTheLargestThatFitsShown", "1920x1080x24", "16", 4,
     "makes a window of 5120 x 3840, larger than the screen's 1920 x 1080: showing it 4 times as large, the largest "
     "that fits"},
    {"TheLargestTheScreenHoldsIsTaken", "1920x1080x24", "4", 4},
};

class WindowScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// The window is 320 x 240 times its scale and covers nothing else, and each pixel of the first
// frame shows as an N x N square of the same colour, on a 24-bit screen as RGB565 widened.
TEST_P(WindowScaleTest, ShowsTheFirstFrameEachPixelNTimesNAsAWindow) {
    const ScaleCase& c = GetParam();
    const std::vector<std::uint16_t> expected = theFirstFrame();
    ASSERT_EQ(expected.size(), 320u * 240u) << "frame_dump gave no first frame";
    VirtualDisplay display(c.screen);
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    NullSoundHome home;
    if (c.setting) {
        std::ofstream(home.path() + "/.allegrorc") << "[charge]\nwindow_scale = " << c.setting << "\n";
    }
    ScreenReader screen;
    ASSERT_TRUE(screen.ready());
    screen.readAtScale(c.scale);
    Charge game({"1800000"}, CHARGE_SOURCE_DIR);
    ASSERT_TRUE(eventually([&] { return screen.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); }, milliseconds(10000)))
        << "no frame at the window's place at scale " << c.scale << "; " << game.stderrText();
    const int n = c.scale;
    const std::pair<int, int> gameWindow(320 * n, 240 * n);
    const std::vector<std::pair<int, int>> windows = screen.topLevelWindowSizes();
    EXPECT_EQ(windows, (std::vector<std::pair<int, int>>{gameWindow})) << "the game's window, and only it";
    const std::vector<std::array<int, 3>> shown = screen.frame(320 * n, 240 * n);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(320 * n * 240 * n));
    int wrong = 0;
    for (int y = 0; y < 240 * n; ++y) {
        for (int x = 0; x < 320 * n; ++x) {
            const std::uint16_t pixel = expected[static_cast<std::size_t>(y / n * 320 + x / n)];
            const std::array<int, 3>& p = shown[static_cast<std::size_t>(y * 320 * n + x)];
            const std::array<int, 3> want = {pixel >> 11, pixel >> 5 & 0x3F, pixel & 0x1F};
            if (std::array<int, 3>{p[0] >> 3, p[1] >> 2, p[2] >> 3} != want && ++wrong <= 3) {
                ADD_FAILURE() << "at (" << x << ", " << y << ") the screen shows " << p[0] << ", " << p[1] << ", "
                              << p[2] << " where the frame's pixel (" << x / n << ", " << y / n << ") is RGB565 "
                              << want[0] << ", " << want[1] << ", " << want[2];
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels unlike the frame's";
    ASSERT_TRUE(xdotool("mousemove 160 120"));
    ASSERT_TRUE(tap("Escape"));
    const std::optional<int> status = game.waitForExit(milliseconds(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << game.stderrText();
    // A setting the game cannot use is named in one line with what it does instead; any other, nothing.
    const std::string err = game.stderrText();
    if (!c.said) {
        EXPECT_EQ(err.find("window_scale"), std::string::npos) << err;
    } else {
        EXPECT_NE(err.find(std::string("charge: window_scale = ") + c.setting + " in ~/.allegrorc " + c.said + "\n"),
                  std::string::npos)
            << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Scale, WindowScaleTest, ::testing::ValuesIn(SCALE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// F11, and Alt+Enter, as a player presses them: the window goes full screen (with no window manager
// to ask, it covers the screen itself), the picture the largest whole scale that fits, centred and
// black all round; pressed again, the window is as it was. Its pixels are the window's, each N x N.
TEST(FullScreenTest, F11AndAltEnterSwitchToTheFullScreenAndBack) {
    VirtualDisplay display("1920x1080x24");
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    NullSoundHome home;
    std::ofstream(home.path() + "/.allegrorc") << "[charge]\nwindow_scale = 3\n";
    ScreenReader screen;
    ASSERT_TRUE(screen.ready());
    screen.readAtScale(3);
    Charge game({"1800000"}, CHARGE_SOURCE_DIR);
    ASSERT_TRUE(eventually([&] { return screen.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); }, milliseconds(10000)))
        << "no frame; " << game.stderrText();
    ASSERT_TRUE(xdotool("mousemove 160 120"));
    std::this_thread::sleep_for(milliseconds(300));
    const std::vector<std::array<int, 3>> window = screen.frame(960, 720);
    ASSERT_EQ(window.size(), 960u * 720u);
    // The window's picture at 1920 x 1080: 4 times the game's, at (320, 60).
    auto fullScreenShows = [&] {
        if (screen.topLevelWindowSizes() != std::vector<std::pair<int, int>>{{1920, 1080}}) {
            return false;
        }
        const std::vector<std::array<int, 3>> shown = screen.frame(1920, 1080);
        for (int y = 0; y < 1080; ++y) {
            for (int x = 0; x < 1920; ++x) {
                const bool inPicture = x >= 320 && x < 1600 && y >= 60 && y < 1020;
                const std::array<int, 3> want =
                    inPicture ? window[static_cast<std::size_t>((y - 60) / 4 * 3) * 960 + (x - 320) / 4 * 3]
                              : std::array<int, 3>{0, 0, 0};
                if (shown[static_cast<std::size_t>(y) * 1920 + x] != want) {
                    return false;
                }
            }
        }
        return true;
    };
    auto windowShows = [&] {
        return screen.topLevelWindowSizes() == std::vector<std::pair<int, int>>{{960, 720}} &&
               screen.frame(960, 720) == window;
    };
    auto press = [&](std::vector<const char*> keys) {
        for (const char* k : keys) {
            EXPECT_TRUE(screen.sendKey(k, true)) << k;
        }
        for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
            EXPECT_TRUE(screen.sendKey(*k, false)) << *k;
        }
    };
    press({"F11"});
    EXPECT_TRUE(eventually(fullScreenShows, milliseconds(5000))) << "F11: not the full screen's picture";
    press({"F11"});
    EXPECT_TRUE(eventually(windowShows, milliseconds(5000))) << "F11 again: not the window as it was";
    press({"Alt_L", "Return"});
    EXPECT_TRUE(eventually(fullScreenShows, milliseconds(5000))) << "Alt+Enter: not the full screen's picture";
    press({"Alt_L", "Return"});
    EXPECT_TRUE(eventually(windowShows, milliseconds(5000))) << "Alt+Enter again: not the window as it was";
    press({"Return"});
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_TRUE(windowShows()) << "Enter alone switched";
    ASSERT_TRUE(tap("Escape"));
    const std::optional<int> status = game.waitForExit(milliseconds(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << game.stderrText();
    EXPECT_EQ(game.stderrText(), "");
}

// A program's standard output; empty when it fails.
std::string outputOf(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
            out.append(chunk, n);
        }
        if (pclose(pipe) != 0) {
            out.clear();
        }
    }
    return out;
}

// The window a window manager sees carries the class the menu entry names as its StartupWMClass,
// so a task bar groups it with the entry, and the lamp the game draws as its icon at 16, 32 and 48
// pixels (each the lamp's nearest pixels, magenta transparent), as xprop reads them.
TEST_F(PlayTest, TheWindowManagerSeesTheMenuEntrysClassAndTheLampAsIcon) {
    Charge game({"1000"}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    const std::vector<unsigned long> windows = screen_.topLevelWindows();
    ASSERT_EQ(windows.size(), 1u) << "top-level windows";
    const std::string xprop = "xprop -id " + std::to_string(windows[0]) + " ";

    std::smatch entry;
    const std::string desktopEntry = readText(CHARGE_SOURCE_DIR "/desktop/charge.desktop");
    ASSERT_TRUE(std::regex_search(desktopEntry, entry, std::regex("StartupWMClass=(.*)")));
    EXPECT_EQ(outputOf(xprop + "WM_CLASS"), "WM_CLASS(STRING) = \"charge\", \"" + entry[1].str() + "\"\n");
    // The title names the keys, where a player looks first.
    EXPECT_EQ(outputOf(xprop + "WM_NAME"), "WM_NAME(STRING) = \"charge: F is B, ESC quits\"\n");

    // -f: the numbers themselves, not xprop's drawing of them.
    const std::string icon = outputOf(xprop + "-f _NET_WM_ICON 32c _NET_WM_ICON");
    ASSERT_EQ(icon.rfind("_NET_WM_ICON(CARDINAL) = ", 0), 0u) << icon;
    std::vector<unsigned long> values;
    std::istringstream numbers(std::regex_replace(icon.substr(icon.find('=') + 1), std::regex(","), " "));
    for (unsigned long v; numbers >> v;) {
        values.push_back(v);
    }
    const TgaPicture lamp = parseTrueColour(readFile(CHARGE_SOURCE_DIR "/data/images/green.tga"));
    ASSERT_EQ(lamp.width, 32);
    std::vector<unsigned long> sizes;
    std::size_t at = 0;
    while (at + 2 <= values.size()) {
        const unsigned long w = values[at], h = values[at + 1];
        sizes.push_back(w);
        ASSERT_EQ(w, h) << "a square icon";
        ASSERT_LE(at + 2 + w * h, values.size()) << "the icon of " << w << " is cut short";
        int wrong = 0;
        for (unsigned long y = 0; y < h; ++y) {
            for (unsigned long x = 0; x < w; ++x) {
                const std::size_t from = ((y * 32 / h) * 32 + x * 32 / w) * 3;
                const unsigned long b = lamp.pixels[from], g = lamp.pixels[from + 1], r = lamp.pixels[from + 2];
                const unsigned long want = r == 255 && g == 0 && b == 255 ? 0 : 0xFF000000ul | r << 16 | g << 8 | b;
                wrong += values[at + 2 + y * w + x] != want;
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels of the " << w << " x " << w << " icon unlike the lamp's";
        at += 2 + w * h;
    }
    EXPECT_EQ(sizes, (std::vector<unsigned long>{16, 32, 48}));
    EXPECT_EQ(at, values.size()) << "values after the last icon";
    expectEscapeEndsWithZero(game);
}

// The window's close button, as a window manager passes it on, ends the game as ESC does: with 0,
// having released everything (the sanitized build checks the leaks).
TEST_F(PlayTest, TheWindowsCloseButtonEndsTheGameWithZero) {
    Charge game({"1000"}, CHARGE_SOURCE_DIR);
    ASSERT_TRUE(eventually([&] { return screen_.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); }, milliseconds(10000)))
        << "no frame; " << game.stderrText();
    EXPECT_EQ(screen_.askWindowsToClose(), 1) << "windows that take WM_DELETE_WINDOW";
    const std::optional<int> status = game.waitForExit(milliseconds(5000));
    ASSERT_TRUE(status.has_value()) << "still running after its window was asked to close";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << game.stderrText();
}

// ESC held when the first frame runs: that frame is still drawn and presented, and it is the only
// one. The debugger holds the game's main thread at its first input step, after its window opens,
// while the library's own threads run on and see ESC go down; it counts the frames presented.
TEST_F(PlayTest, EscapeHeldOnTheFirstFramePresentsExactlyThatFrame) {
    if (std::system("command -v gdb >/dev/null") != 0) {
        GTEST_SKIP() << "no gdb to count the frames (tools/setup.sh test installs it)";
    }
    TempDir marks;
    const std::string stopped = marks.path() + "/stopped", go = marks.path() + "/go", script = marks.path() + "/gdb";
    // LeakSanitizer cannot work under a debugger; the other tests look for leaks.
    std::ofstream(script) << "set startup-with-shell off\n"
                             "set non-stop on\n"
                             "set environment ASAN_OPTIONS=detect_leaks=0\n"
                             "break Game::handleInput\n"
                             "commands\n"
                             "shell touch " << stopped << "; while [ ! -e " << go << " ]; do sleep 0.05; done\n"
                             "delete 1\n"
                             "continue\n"
                             "end\n"
                             "dprintf Game::present,\"frame presented\\n\"\n"
                             "run\n"
                             "quit $_exitcode\n";
    Charge game({"1000"}, CHARGE_SOURCE_DIR, true, {"gdb", "-q", "-batch", "-x", script, "--args"});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(stopped); }, milliseconds(30000)))
        << "the game never reached its first frame; " << game.stderrText() << game.stdoutText();
    const std::pair<int, int> window(320, 240);
    const auto sizes = screen_.topLevelWindowSizes();
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), window), sizes.end()) << "no window before the first frame";
    ASSERT_TRUE(xdotool("mousemove 160 120 keydown Escape"));
    std::this_thread::sleep_for(milliseconds(500));
    std::ofstream(go).put('\n');
    const std::optional<int> status = game.waitForExit(milliseconds(20000));
    EXPECT_TRUE(xdotool("keyup Escape"));
    ASSERT_TRUE(status.has_value()) << "still running with ESC held";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << game.stdoutText() << game.stderrText();
    const std::string out = game.stdoutText();
    std::size_t frames = 0;
    for (std::size_t at = out.find("frame presented"); at != std::string::npos; at = out.find("frame presented", at + 1)) {
        ++frames;
    }
    EXPECT_EQ(frames, 1u) << out;
}

// A FIFO in place of an image or a sound, which nothing writes to, would hold the game up for ever
// when read: it is refused at once, the image drawn as a stand-in and the sound left out.
TEST_F(PlayTest, StartsAtOnceWithFifosForAnImageAndASound) {
    TempDir dir;
    namespace fs = std::filesystem;
    fs::copy(std::string(CHARGE_SOURCE_DIR) + "/data", dir.path() + "/data", fs::copy_options::recursive);
    for (const char* file : {"images/red.tga", "sounds/change.wav"}) {
        const std::string path = dir.path() + "/data/" + file;
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    Charge game({"1000"}, dir.path());
    waitForTheFirstFrame(game);
    expectEscapeEndsWithZero(game);
    const std::string err = game.stderrText();
    EXPECT_NE(err.find("charge: " + dir.path() + "/data/images/red.tga: is a FIFO, not a picture, drawing a stand-in\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("charge: " + dir.path() + "/data/sounds/change.wav: is a FIFO, not a sound, playing without it\n"),
              std::string::npos) << err;
}

// Art and sounds as editors save them: a lamp with alpha (ImageMagick's TrueColorAlpha from a PNG)
// draws with the background round it, not black; a greyscale lamp draws whole, said in one line;
// sox's default WAV plays with nothing said; an IMA ADPCM one is left out, saying what it is and
// the sox command that makes one the game plays.
TEST_F(PlayTest, TakesArtAndSoundsAsEditorsSaveThem) {
    if (std::system("command -v convert >/dev/null && command -v sox >/dev/null") != 0) {
        GTEST_SKIP() << "no ImageMagick or sox (tools/setup.sh test installs them)";
    }
    TempDir dir;
    namespace fs = std::filesystem;
    fs::copy(std::string(CHARGE_SOURCE_DIR) + "/data", dir.path() + "/data", fs::copy_options::recursive);
    const std::string images = dir.path() + "/data/images/", sounds = dir.path() + "/data/sounds/";
    const std::string commands[] = {
        "convert " + images + "green.tga -auto-orient -transparent magenta PNG32:" + dir.path() + "/green.png",
        "convert " + dir.path() + "/green.png -orient TopLeft -type TrueColorAlpha " + images + "green.tga",
        "convert " + images + "red.tga -type Grayscale " + images + "red.tga",
        "sox -n " + sounds + "change.wav synth 0.1 sine 880",
        "sox " + std::string(CHARGE_SOURCE_DIR) + "/data/sounds/fanfare.wav -e ima-adpcm " + sounds + "fanfare.wav",
    };
    for (const std::string& command : commands) {
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    Charge game({"1000"}, dir.path());
    waitForTheFirstFrame(game);
    // The first lamp's top left corner is transparent: the background shows there.
    const TgaPicture background = parseTrueColour(readFile(images + "background.tga"));
    const std::uint8_t* behind = background.pixels.data() + 3 * (FIRST_LAMP_Y * 320 + FIRST_LAMP_X);
    const std::array<int, 3> corner = screen_.frame(320, 240)[FIRST_LAMP_Y * 320 + FIRST_LAMP_X];
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(corner[c], behind[2 - c], 8) << "channel " << c << " of the lit lamp's corner";
    }
    expectEscapeEndsWithZero(game);
    // The game's own lines, without the sound library's about ALSA.
    std::string err;
    std::istringstream lines(game.stderrText());
    for (std::string line; std::getline(lines, line);) {
        err += line.rfind("charge: ", 0) == 0 ? line + "\n" : "";
    }
    EXPECT_EQ(err, "charge: " + images + "red.tga: a greyscale picture has no transparent colour, drawing all of it "
                   "(save it in colour for magenta or alpha to be transparent)\n"
                   "charge: " + sounds + "fanfare.wav: a WAV in IMA ADPCM, not PCM or float, playing without it (sox " +
                   sounds + "fanfare.wav -b 16 " + sounds + "fanfare-playable.wav makes one it plays)\n");
}

TEST_F(PlayTest, RunsWithoutItsDataFolder) {
    TempDir elsewhere;
    Charge game({"1000"}, elsewhere.path());
    waitForTheFirstFrame(game);
    EXPECT_TRUE(screen_.isRed(SECOND_LAMP_X, SECOND_LAMP_Y));
    expectEscapeEndsWithZero(game);
    const std::string err = game.stderrText();
    EXPECT_NE(err.find("charge: " + elsewhere.path() + "/data/images/green.tga: cannot be opened"), std::string::npos)
        << err;
    EXPECT_NE(err.find("charge: " + elsewhere.path() + "/data/sounds/fanfare.wav: cannot be opened (No such file or "
                       "directory), playing without it\n"),
              std::string::npos)
        << err;
    const std::string advice = "start the game from the folder that holds data/";
    const std::size_t at = err.find(advice);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(advice, at + 1), std::string::npos) << "said more than once";
}

} // namespace
