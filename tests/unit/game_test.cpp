// Game tests on the real library: a 320 x 240 16-bit window in Xvfb, sound on ALSA's null device.
#include "game.h"
#include "keyboard_guard.h"
#include "test_env.h"
#include "wcag.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Under qemu the library cannot reach its sound modules; the ARM check says so
// through this variable, and only there may the sound tests be skipped.
bool soundMayBeMissing() { return std::getenv("CHARGE_TEST_WITHOUT_SOUND") != nullptr; }

// Either no driver at all or the silent driver counts as no sound.
bool soundInstalled() { return digi_driver && digi_driver->id != DIGI_NONE; }

// One library session for the whole process, as the game has, started by the
// first test that needs it (listing the tests needs no display). Returns what
// went wrong, so every test fails rather than skips when the set-up breaks.
std::string startLibrary() {
    // These statics live until exit. The lambda runs only on the first call, and every later call
    // returns the problem it found then.
    static std::unique_ptr<VirtualDisplay> display;
    static std::unique_ptr<NullSoundHome> home;
    static const std::string problem = [] {
        display = std::make_unique<VirtualDisplay>();
        home = std::make_unique<NullSoundHome>();
        if (!display->ready()) {
            return std::string("Xvfb did not start");
        }
        // The library shuts itself down at exit, before the statics above go.
        if (allegro_init() != 0) {
            return std::string("allegro_init: ") + allegro_error;
        }
        // A failure here is not fatal by itself. soundInstalled decides, and only the emulator's
        // variable lets a missing driver pass.
        install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
        if (!soundInstalled() && !soundMayBeMissing()) {
            return std::string("no digital sound: ") + allegro_error;
        }
        set_color_depth(16);
        // The frame tests compare against this size and depth: 320 x 240 at 16 bits.
        if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320, 240, 0, 0) != 0) {
            return std::string("set_gfx_mode: ") + allegro_error;
        }
        // An empty string means ready, since every test asserts equality with it.
        return std::string();
    }();
    return problem;
}

// A null sample matches no voice, rather than every idle one, whose voice_check is null.
std::vector<int> voicesPlaying(const SAMPLE* sample) {
    std::vector<int> voices;
    for (int v = 0; v < VIRTUAL_VOICES; ++v) {
        if (sample && voice_check(v) == sample) {
            voices.push_back(v);
        }
    }
    return voices;
}

// This counts voices playing anything, so a test can show that nothing started at all.
int voicesInUse() {
    int playing = 0;
    for (int v = 0; v < VIRTUAL_VOICES; ++v) {
        playing += voice_check(v) != nullptr;
    }
    return playing;
}

// Every test gets a fresh game built from the repository's assets, a clear
// keyboard, and leaves the globals it touched as it found them.
class GameTest : public ::testing::Test {
protected:
    // getcwd with a null buffer allocates the path. The destructor frees it after changing back to
    // it.
    GameTest() : savedDir_(getcwd(nullptr, 0)), savedInterval_(g_intervalMs) {}
    ~GameTest() override {
        // The game goes first, so its timer has stopped before the flags it toggles are reset.
        endGame();
        EXPECT_EQ(chdir(savedDir_), 0);
        free(savedDir_);
        g_intervalMs = savedInterval_;
        // Reset by hand, since the game's timer and its key handling change these globals in
        // place. The next test then starts red, with the loop not running.
        g_lightGreen = false;
        g_running = false;
    }
    // An interval of a million ms keeps the light from changing by itself during a test.
    void SetUp() override { startGame(CHARGE_SOURCE_DIR, 1000000); }

    void startGame(const std::string& workDir, std::int32_t intervalMs) {
        ASSERT_EQ(startLibrary(), "");
        ASSERT_EQ(chdir(workDir.c_str()), 0);
        g_intervalMs = intervalMs;
        // The game is built only after chdir, because it loads its art and sounds from data/ under
        // the working folder.
        game_ = new Game;
    }
    void endGame() {
        delete game_;
        game_ = nullptr;
    }
    Game& game() { return *game_; }

    // The pixel 16 across and 16 down into the lamp is compared with the same pixel of each art
    // sprite. Anything else fails, so an undrawn lamp cannot pass as red.
    bool lampIsGreen(int x, int y) {
        const int centre = getpixel(game().buffer, x + 16, y + 16);
        const int green = getpixel(game().greenLamp, 16, 16);
        EXPECT_TRUE(centre == green || centre == getpixel(game().redLamp, 16, 16))
            << "neither lamp at (" << x << ", " << y << ")";
        return centre == green;
    }

private:
    KeyboardGuard keyboard_;
    char* savedDir_;
    std::int32_t savedInterval_;
    Game* game_ = nullptr;
};

// ---- The charge rule ------------------------------------------------------

struct RuleCase {
    // before is the charge going in. bHeld says whether B, read here as key F, is down, and green
    // is the light. after is the charge expected after one handleInput.
    const char* name;
    std::uint64_t before;
    bool bHeld;
    bool green;
    std::uint64_t after;
};

std::ostream& operator<<(std::ostream& os, const RuleCase& c) { return os << c.name; }

// Held in green adds one, held in red empties, and released changes nothing. The 2^32 - 1 case
// shows the charge is not cut at 32 bits.
const RuleCase RULE_CASES[] = {
    {"held_in_green_rises", 41, true, true, 42},
    {"held_in_green_from_zero", 0, true, true, 1},
    {"held_in_green_past_32_bits", 0xFFFFFFFFull, true, true, 0x100000000ull},
    {"held_in_red_resets", 5000, true, false, 0},
    {"held_in_red_at_zero", 0, true, false, 0},
    {"released_in_green_holds", 700, false, true, 700},
    {"released_in_red_holds", 700, false, false, 700},
};

class RuleTest : public GameTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleTest, OneFrame) {
    const RuleCase& c = GetParam();
    game().charge = c.before;
    // Writing the library's key array stands in for a real press.
    key[KEY_F] = c.bHeld ? 1 : 0;
    g_lightGreen = c.green;
    game().handleInput();
    EXPECT_EQ(game().charge, c.after);
    // No case presses Escape, so the loop must still be running.
    EXPECT_TRUE(g_running);
}

// The name lambda makes each case's name the test's name, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(ChargeRule, RuleTest, ::testing::ValuesIn(RULE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameTest, HoldingAcrossAChangeToRedEmptiesTheCharge) {
    key[KEY_F] = 1;
    g_lightGreen = true;
    // Each of the 250 frames held in green adds one.
    for (int frame = 0; frame < 250; ++frame) {
        game().handleInput();
    }
    EXPECT_EQ(game().charge, 250u);
    // toggleLight flips g_lightGreen, here to red, as the timer would.
    toggleLight();
    game().handleInput();
    EXPECT_EQ(game().charge, 0u);
}

TEST_F(GameTest, EscapeEndsTheLoopAfterTheFrame) {
    game().handleInput();
    EXPECT_TRUE(g_running);
    // Escape takes effect in the very frame that reads it, by clearing g_running.
    key[KEY_ESC] = 1;
    game().handleInput();
    EXPECT_FALSE(g_running);
}

// The same rule from the handheld's button device: a FIFO stands in for it, and B and START come
// as bits of its word rather than as keys.
class DeviceGameTest : public GameTest {
protected:
    // The pad the game made is deleted and replaced by one reading the FIFO.
    void SetUp() override {
        GameTest::SetUp();
        ASSERT_TRUE(device_.ready());
        delete game().pad;
        game().pad = new GpioPad(device_.path());
        game().pad->setMode(PAD_MODE_COMBINED);
    }
    FifoDevice device_;
};

// The bit positions of START and B in the device's word.
constexpr std::uint32_t DEVICE_START = 1u << 8, DEVICE_B = 1u << 13;

TEST_F(DeviceGameTest, BFromTheDeviceChargesInGreenAndEmptiesInRed) {
    g_lightGreen = true;
    ASSERT_TRUE(device_.sendWord(DEVICE_B));
    // One word is sent and three frames read it: B counts as held in each.
    for (int frame = 0; frame < 3; ++frame) {
        game().handleInput();
    }
    EXPECT_EQ(game().charge, 3u) << "the word stays held until the next one";
    ASSERT_TRUE(device_.sendWord(0));
    game().handleInput();
    EXPECT_EQ(game().charge, 3u) << "released";
    ASSERT_TRUE(device_.sendWord(DEVICE_B));
    // B is sent again and the light turned red before the frame, so that frame empties the charge
    // from 3 to 0.
    g_lightGreen = false;
    game().handleInput();
    EXPECT_EQ(game().charge, 0u) << "held in red";
    EXPECT_TRUE(g_running);
}

TEST_F(DeviceGameTest, StartFromTheDeviceEndsTheLoop) {
    ASSERT_TRUE(device_.sendWord(DEVICE_B));
    // B comes first, so these two frames show that B alone keeps the loop going and START ends it.
    game().handleInput();
    EXPECT_TRUE(g_running);
    ASSERT_TRUE(device_.sendWord(DEVICE_START));
    game().handleInput();
    EXPECT_FALSE(g_running);
}

// ---- The fanfare latch ----------------------------------------------------

struct LatchCase {
    const char* name;
    std::vector<std::uint64_t> charges; // one per frame
    std::vector<int> starts;            // the frames in which the fanfare starts
};

std::ostream& operator<<(std::ostream& os, const LatchCase& c) { return os << c.name; }

// Frames count from zero, so in climb_to_1200 the charge of 1200 is frame 3. Rising further, or
// dropping without reaching zero, starts nothing more. A frame at exactly zero rearms the latch,
// so the later climb in again_after_a_frame_at_zero starts it at frame 4.
const LatchCase LATCH_CASES[] = {
    {"climb_to_1200", {0, 1, 1199, 1200, 1201}, {3}},
    {"jump_past_1200", {0, 70000}, {1}},
    {"no_second_fanfare_above_1200", {1200, 6000, 40, 1300, 1199, 1200}, {0}},
    {"again_after_a_frame_at_zero", {1200, 500, 0, 1, 1200}, {0, 4}},
    {"zero_first_changes_nothing", {0, 0, 1200}, {2}},
};

class LatchTest : public ::testing::TestWithParam<LatchCase> {};

TEST_P(LatchTest, StartsOncePerClimbAndRearmsAtZero) {
    const LatchCase& c = GetParam();
    // The latch that fanfareStarts reads and sets, kept here as the game keeps fanfarePlayed.
    bool played = false;
    std::vector<int> starts;
    for (std::size_t frame = 0; frame < c.charges.size(); ++frame) {
        if (fanfareStarts(c.charges[frame], played)) {
            starts.push_back(static_cast<int>(frame));
        }
    }
    EXPECT_EQ(starts, c.starts);
}

INSTANTIATE_TEST_SUITE_P(FanfareLatch, LatchTest, ::testing::ValuesIn(LATCH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Drawing --------------------------------------------------------------

struct LampCase {
    const char* name;
    std::uint64_t charge;
    int greenLamps;
};

std::ostream& operator<<(std::ostream& os, const LampCase& c) { return os << c.name; }

// With a threshold every 200 from 0, a charge of 199 lights one lamp and 200 two. 1200 and
// anything above, even past 32 bits, lights all seven.
const LampCase LAMP_CASES[] = {
    {"charge_0", 0, 1},         {"charge_199", 199, 1},   {"charge_200", 200, 2},
    {"charge_1199", 1199, 6},   {"charge_1200", 1200, 7}, {"charge_7500", 7500, 7},
    {"charge_2_pow_32", 1ull << 32, 7},
};

class LampTest : public GameTest, public ::testing::WithParamInterface<LampCase> {};

TEST_P(LampTest, StaircaseShowsTheCharge) {
    const LampCase& c = GetParam();
    game().charge = c.charge;
    game().draw();
    for (int i = 0; i < LAMP_COUNT; ++i) {
        // Lamp i is green exactly when i is below the number lit.
        EXPECT_EQ(lampIsGreen(LAMPS[i].x, LAMPS[i].y), i < c.greenLamps) << "lamp " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Lamps, LampTest, ::testing::ValuesIn(LAMP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameTest, LightFollowsTheFlag) {
    game().draw();
    // (208, 176) is where the light is drawn.
    EXPECT_FALSE(lampIsGreen(208, 176)) << "red at the start";
    g_lightGreen = true;
    game().draw();
    EXPECT_TRUE(lampIsGreen(208, 176));
}

// The black pixels of the frame's rows [top, top + 8), as columns.
std::vector<int> blackColumns(BITMAP* bmp, int top) {
    // A column counts once, at its first black pixel in the band.
    std::vector<int> columns;
    const int black = makecol(0, 0, 0);
    for (int x = 0; x < bmp->w; ++x) {
        for (int y = top; y < top + 8; ++y) {
            if (getpixel(bmp, x, y) == black) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

TEST_F(GameTest, HintIsCentredOnTheLight) {
    game().draw();
    // Row 166 is the hint's top. Its text must start at column 152 and end within a few columns of
    // 295.
    const std::vector<int> columns = blackColumns(game().buffer, 166);
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.front(), 152);
    EXPECT_LE(columns.back(), 295);
    EXPECT_GE(columns.back(), 288);
    // The band of rows 158 to 165, just above the hint, must hold no black.
    EXPECT_TRUE(blackColumns(game().buffer, 158).empty()) << "nothing black just above the hint";
}

// The whole frame against the layout, as numbers of its own: the lamps' places and thresholds, the
// hint centred on x 224 with its top at y 166, the light at (208, 176), the counter at (5, 5).
struct FrameCase {
    const char* name;
    std::uint64_t charge;
    bool green;
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.name; }

const FrameCase FRAME_CASES[] = {
    {"charge_0_red", 0, false},
    {"charge_700_green", 700, true},
    {"charge_1200_red", 1200, false},
};

class FrameTest : public GameTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, MatchesTheLayoutPixelForPixel) {
    const FrameCase& c = GetParam();
    struct Place {
        int x, y;
        std::uint64_t litFrom;
    };
    // The layout is written out again here rather than read from LAMPS, so a change to the game's
    // places or thresholds fails this test.
    const Place lamps[] = {{0, 208, 0}, {32, 176, 200}, {64, 144, 400}, {96, 112, 600},
                           {128, 80, 800}, {160, 48, 1000}, {192, 16, 1200}};
    // The expected frame is drawn independently, with the same library calls in the same order.
    BITMAP* expected = create_bitmap(320, 240);
    ASSERT_NE(expected, nullptr);
    const int black = makecol(0, 0, 0);
    clear_to_color(expected, black);
    draw_sprite(expected, game().background, 0, 0);
    for (const Place& p : lamps) {
        draw_sprite(expected, c.charge >= p.litFrom ? game().greenLamp : game().redLamp, p.x, p.y);
    }
    textout_centre_ex(expected, font, "Hold B while green", 224, 166, black, -1);
    draw_sprite(expected, c.green ? game().greenLamp : game().redLamp, 208, 176);
    // The cast to unsigned keeps the low 32 bits, as the counter does.
    textprintf_ex(expected, font, 5, 5, black, -1, "Charge: %u", static_cast<unsigned>(c.charge));

    // Something over the whole screen, so that the frame must cover all of it.
    clear_to_color(game().buffer, makecol(255, 0, 255));
    game().charge = c.charge;
    g_lightGreen = c.green;
    game().draw();
    // Every differing pixel is counted and the first is kept, so a failure says where to look.
    int differ = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (getpixel(expected, x, y) != getpixel(game().buffer, x, y)) {
                if (differ++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        }
    }
    destroy_bitmap(expected);
    EXPECT_EQ(differ, 0) << "pixels unlike the layout, the first at (" << firstX << ", " << firstY << ")";
}

INSTANTIATE_TEST_SUITE_P(Layout, FrameTest, ::testing::ValuesIn(FRAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame starts black: where the background is transparent (art a player made may be), black
// shows, not the frame before.
TEST_F(GameTest, BlackShowsWhereTheBackgroundIsTransparent) {
    BITMAP* clear = create_bitmap(320, 240);
    ASSERT_NE(clear, nullptr);
    // Filled with the mask colour, so draw_sprite skips every one of its pixels.
    clear_to_color(clear, bitmap_mask_color(clear));
    destroy_bitmap(game().background);
    game().background = clear;
    // White beforehand, so any pixel the frame fails to fill stays white instead of black.
    clear_to_color(game().buffer, makecol(255, 255, 255));
    game().draw();
    for (const auto& [x, y] : {std::pair{300, 100}, std::pair{0, 0}, std::pair{319, 239}, std::pair{100, 60}}) {
        EXPECT_EQ(getpixel(game().buffer, x, y), makecol(0, 0, 0)) << "at (" << x << ", " << y << ")";
    }
}

struct CounterCase {
    const char* name;
    std::uint64_t charge;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const CounterCase& c) { return os << c.name; }

// 2^32 + 7 prints as 7, since only the low 32 bits are printed.
const CounterCase COUNTER_CASES[] = {
    {"zero", 0, "Charge: 0"},
    {"several_thousand", 4321, "Charge: 4321"},
    {"largest_32_bit", 0xFFFFFFFFull, "Charge: 4294967295"},
    {"low_32_bits_only", (1ull << 32) + 7, "Charge: 7"},
};

class CounterTest : public GameTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(CounterTest, PrintsTheLow32BitsTopLeft) {
    const CounterCase& c = GetParam();
    game().charge = c.charge;
    game().draw();
    // A 16-row strip with the text at (5, 5). Only which pixels are black is compared, so the
    // background colours around the text do not matter.
    BITMAP* expected = create_bitmap(SCREEN_W, 16);
    ASSERT_NE(expected, nullptr);
    clear_to_color(expected, makecol(255, 255, 255));
    textout_ex(expected, font, c.text, 5, 5, makecol(0, 0, 0), -1);
    const int black = makecol(0, 0, 0);
    int mismatches = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < SCREEN_W; ++x) {
            const bool want = getpixel(expected, x, y) == black;
            const bool got = getpixel(game().buffer, x, y) == black;
            mismatches += want != got;
        }
    }
    destroy_bitmap(expected);
    EXPECT_EQ(mismatches, 0) << "expected \"" << c.text << "\" at (5, 5)";
}

INSTANTIATE_TEST_SUITE_P(Counter, CounterTest, ::testing::ValuesIn(COUNTER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameTest, PresentCopiesTheFrameToTheScreen) {
    g_lightGreen = true;
    game().charge = 1200;
    // Charge 1200 lights every lamp, so each centre compared below is a drawn lamp.
    game().draw();
    game().present();
    for (const Lamp& lamp : LAMPS) {
        EXPECT_EQ(getpixel(screen, lamp.x + 16, lamp.y + 16),
                  getpixel(game().buffer, lamp.x + 16, lamp.y + 16));
    }
}

// ---- Sounds ---------------------------------------------------------------

void expectStartedAsEverySound(int voice, const SAMPLE* sample) {
    // Full volume, centred pan and the sample's own frequency are how every sound is started.
    EXPECT_EQ(voice_get_volume(voice), 255);
    EXPECT_EQ(voice_get_pan(voice), 127);
    EXPECT_EQ(voice_get_frequency(voice), static_cast<int>(sample->freq));
}

class SoundTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // Skipped only when there is no driver, which startLibrary allows only under the emulator.
        if (!soundInstalled()) {
            GTEST_SKIP() << "no sound driver under this emulator";
        }
    }
};

TEST_F(SoundTest, FanfarePlaysOncePerClimb) {
    const SAMPLE* fanfare = game().fanfareSound;
    ASSERT_NE(fanfare, nullptr);
    struct Step {
        std::uint64_t charge;
        bool starts;
    };
    // The fanfare starts at 1200 and at no frame after, until a frame at 0 rearms it. The last
    // 1200 then starts it again.
    const Step steps[] = {
        {0, false},   {1199, false}, {1200, true}, {1201, false}, {6000, false},
        {6000, false}, {0, false},   {1, false},   {1199, false}, {1200, true},
    };
    int frame = 0;
    for (const Step& s : steps) {
        game().charge = s.charge;
        game().draw();
        const std::vector<int> voices = voicesPlaying(fanfare);
        EXPECT_EQ(voices.size(), s.starts ? 1u : 0u) << "frame " << frame << ", charge " << s.charge;
        for (int v : voices) {
            expectStartedAsEverySound(v, fanfare);
        }
        // Stopped after each frame, so a voice found in the next frame must have started there.
        stop_sample(fanfare);
        ++frame;
    }
}

// A game whose buffer could not be made draws nothing, yet its rules go on: the fanfare still plays.
TEST_F(SoundTest, FanfarePlaysWhenTheFrameCannotBeDrawn) {
    // With no buffer, draw must still run the fanfare latch.
    destroy_bitmap(game().buffer);
    game().buffer = nullptr;
    game().charge = 1200;
    game().draw();
    game().present();
    EXPECT_EQ(voicesPlaying(game().fanfareSound).size(), 1u);
    EXPECT_TRUE(game().fanfarePlayed);
    stop_sample(game().fanfareSound);
    // A second frame at 1200 must not start it again.
    game().draw();
    EXPECT_TRUE(voicesPlaying(game().fanfareSound).empty()) << "once per climb";
}

TEST_F(SoundTest, AResetOnlyRearmsTheFanfareWhenDrawn) {
    game().charge = 1200;
    game().draw();
    stop_sample(game().fanfareSound);
    game().charge = 0;   // reset, but no frame drawn at 0
    game().charge = 1200;
    // The latch sees only the charges that draw is called with, so the zero never reached it.
    game().draw();
    EXPECT_TRUE(voicesPlaying(game().fanfareSound).empty());
}

TEST_F(SoundTest, ToggleFlipsTheLightAndPlaysTheChangeSound) {
    ASSERT_NE(g_changeSound, nullptr);
    // Red at the start, as the previous test's teardown left it.
    EXPECT_FALSE(g_lightGreen);
    toggleLight();
    EXPECT_TRUE(g_lightGreen);
    const std::vector<int> voices = voicesPlaying(g_changeSound);
    ASSERT_EQ(voices.size(), 1u);
    expectStartedAsEverySound(voices[0], g_changeSound);
    toggleLight();
    EXPECT_FALSE(g_lightGreen);
}

// ---- The light timer ------------------------------------------------------

// Times of the light's changes, sampled as fast as the clock allows, for LIMIT or COUNT changes.
std::vector<std::chrono::steady_clock::time_point> lightChanges(std::chrono::milliseconds limit, std::size_t count) {
    std::vector<std::chrono::steady_clock::time_point> changes;
    const auto end = std::chrono::steady_clock::now() + limit;
    bool light = g_lightGreen;
    // A busy wait on the flag the timer toggles, so each change is timed to within one pass of the
    // loop.
    while (changes.size() < count && std::chrono::steady_clock::now() < end) {
        const bool now = g_lightGreen;
        if (now != light) {
            changes.push_back(std::chrono::steady_clock::now());
            light = now;
        }
    }
    return changes;
}

TEST_F(GameTest, TimerTogglesTheLightEveryInterval) {
    endGame();
    // Rebuilt with a 20 ms interval, so the timer runs during the test.
    startGame(CHARGE_SOURCE_DIR, 20);
    EXPECT_FALSE(g_lightGreen) << "red at the start";
    const auto changes = lightChanges(std::chrono::milliseconds(2000), 11);
    ASSERT_EQ(changes.size(), 11u);
    using ms = std::chrono::duration<double, std::milli>;
    // 11 changes give 10 periods between the first and the last. Their mean must be 20 ms, within
    // 4.
    const double period = ms(changes.back() - changes.front()).count() / 10;
    EXPECT_NEAR(period, 20, 4) << "mean period over 10 changes, in ms";
}

// The library's timer thread wakes on its own schedule, so the first change may come a little early;
// a long interval shows it comes after that interval, timed from the end of construction.
TEST_F(GameTest, TheFirstChangeComesOneIntervalAfterTheStart) {
    endGame();
    // A 300 ms interval, long against the timer thread's early wakes, which the window of 30 ms
    // absorbs.
    startGame(CHARGE_SOURCE_DIR, 300);
    const auto built = std::chrono::steady_clock::now();
    const auto changes = lightChanges(std::chrono::milliseconds(2000), 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(g_lightGreen) << "the first change is to green";
    using ms = std::chrono::duration<double, std::milli>;
    EXPECT_NEAR(ms(changes.front() - built).count(), 300, 30) << "ms from the start to the first change";
}

// Three minutes of 32-bit float stereo at 44.1 kHz, silent: a sound the game takes a while to load
// and convert (its reader is quicker than the library's, which took two minutes of 16-bit slowly).
void writeLongSound(const std::string& path) {
    // 8 bytes a frame, two 4-byte floats: 44100 * 8 * 180 = 63,504,000 bytes of zeroes.
    const std::uint32_t rate = 44100, bytes = rate * 8 * 180;
    std::vector<unsigned char> wav;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<unsigned char>(v >> (8 * i))); };
    auto u16 = [&](std::uint32_t v) { wav.push_back(static_cast<unsigned char>(v)); wav.push_back(static_cast<unsigned char>(v >> 8)); };
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts 36 bytes (WAVE, the 8-byte fmt header, its 16-byte body and the data
    // header), then the data.
    u32(36 + bytes);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    // Format 3 is IEEE float: 2 channels, a byte rate of rate * 8, blocks of 8 bytes, 32 bits a
    // sample.
    u16(3);
    u16(2);
    u32(rate);
    u32(rate * 8);
    u16(8);
    u16(32);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    u32(bytes);
    wav.resize(wav.size() + bytes, 0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(wav.data(), 1, wav.size(), f), wav.size());
    std::fclose(f);
}

// With sounds that take a while to load, the light still first changes one interval after the game
// is built: its timer starts only once both are loaded, never while they load.
TEST_F(GameTest, TheLightTimerStartsOnlyOnceBothSoundsAreLoaded) {
    endGame();
    TempDir dir;
    const std::string data = dir.path() + "/data";
    // A copy of data/, so the long sounds replace the game's own only in this folder.
    ASSERT_EQ(std::system(("cp -r " CHARGE_SOURCE_DIR "/data " + data).c_str()), 0);
    writeLongSound(data + "/sounds/change.wav");
    writeLongSound(data + "/sounds/fanfare.wav");
    const auto start = std::chrono::steady_clock::now();
    startGame(dir.path(), 300);
    const auto built = std::chrono::steady_clock::now();
    const auto changes = lightChanges(std::chrono::milliseconds(2000), 1);
    using ms = std::chrono::duration<double, std::milli>;
    // Construction must take at least 120 ms. Otherwise a timer started before loading could not
    // be told from one started after.
    ASSERT_GE(ms(built - start).count(), 120) << "the sounds loaded too fast to show when the timer starts";
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(ms(changes.front() - built).count(), 300, 30) << "ms from the end of construction to the first change";
    EXPECT_NE(g_changeSound, nullptr);
}

TEST_F(GameTest, DestructionStopsTheTimerAndReleasesTheChangeSound) {
    endGame();
    // A 1 ms interval, so ten changes come well within 200 ms while the game exists.
    startGame(CHARGE_SOURCE_DIR, 1);
    EXPECT_GE(lightChanges(std::chrono::milliseconds(200), 10).size(), 10u) << "the timer runs before";
    endGame();
    // The game's destructor leaves g_changeSound null.
    EXPECT_EQ(g_changeSound, nullptr);
    EXPECT_TRUE(lightChanges(std::chrono::milliseconds(200), 1).empty()) << "the timer still runs";
}

// ---- Missing assets -------------------------------------------------------

class MissingAssetsTest : public GameTest {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStderr();
        // GameTest::SetUp is not called, so the only game is this one, built where every asset is
        // missing. stderr is captured around its construction alone.
        startGame(emptyDir_.path(), 1000000);
        messages_ = ::testing::internal::GetCapturedStderr();
    }
    TempDir emptyDir_;
    std::string messages_;
};

TEST_F(MissingAssetsTest, SaysOnceWhichFilesAreMissing) {
    for (const char* path : {"data/images/background.tga", "data/images/green.tga",
                             "data/images/red.tga", "data/sounds/change.wav",
                             "data/sounds/fanfare.wav"}) {
        const std::size_t at = messages_.find(path);
        EXPECT_NE(at, std::string::npos) << path;
        // Searching again past the first match finds any second naming.
        EXPECT_EQ(messages_.find(path, at + 1), std::string::npos) << path << " named twice";
    }
}

// Lit and unlit stand-ins, as drawn in a frame, differ as much as the art: by brightness, a contrast
// of at least 4.5:1 for every vision, and by form, not only by hue.
TEST_F(MissingAssetsTest, StandInLampsReadByBrightnessAndForm) {
    game().charge = 0; // lamp 1 lit, the rest unlit
    game().draw();
    BITMAP* lit = game().greenLamp;
    BITMAP* unlit = game().redLamp;
    ASSERT_TRUE(lit && unlit);
    // A pixel is opaque when it differs from the sprite's mask colour.
    auto opaque = [](BITMAP* sprite, int x, int y) { return getpixel(sprite, x, y) != bitmap_mask_color(sprite); };
    // Mean luminance of the frame's pixels where the sprite drawn at LAMP covers them.
    auto drawn = [&](BITMAP* sprite, const Lamp& lamp, const Vision& vision) {
        double sum = 0;
        int count = 0;
        for (int y = 0; y < sprite->h; ++y) {
            for (int x = 0; x < sprite->w; ++x) {
                if (opaque(sprite, x, y)) {
                    const int c = getpixel(game().buffer, lamp.x + x, lamp.y + y);
                    sum += luminance(getr(c), getg(c), getb(c), vision);
                    ++count;
                }
            }
        }
        return count ? sum / count : 0;
    };
    for (const Vision& vision : VISIONS) {
        // At charge 0, lamp 1 is drawn lit and lamp 7 unlit. Each is measured in the frame where
        // its own sprite covers it.
        const double ratio = contrastRatio(drawn(lit, LAMPS[0], vision), drawn(unlit, LAMPS[6], vision));
        std::printf("stand-ins, %s: %.2f:1\n", vision.name, ratio);
        EXPECT_GE(ratio, 4.5) << vision.name;
    }
    int either = 0, onlyOne = 0;
    for (int y = 0; y < LAMP_SIZE; ++y) {
        for (int x = 0; x < LAMP_SIZE; ++x) {
            either += opaque(lit, x, y) || opaque(unlit, x, y);
            onlyOne += opaque(lit, x, y) != opaque(unlit, x, y);
        }
    }
    // At least one pixel in five of the two shapes together belongs to only one of them.
    EXPECT_GE(onlyOne * 5, either) << "lit and unlit share their outline";
    const int plain = getpixel(game().buffer, 300, 100);
    // The channels must add up to more than 3 * 180 at a plain spot of the background.
    EXPECT_GT(getr(plain) + getg(plain) + getb(plain), 3 * 180) << "a light background";
}

TEST_F(MissingAssetsTest, PlaysNothingWithoutItsSounds) {
    if (!soundInstalled()) {
        GTEST_SKIP() << "no sound driver under this emulator";
    }
    // Nothing is playing before, so any voice afterwards was started by the game.
    ASSERT_EQ(voicesInUse(), 0);
    toggleLight();
    // Two toggles leave the light as it was.
    toggleLight();
    game().charge = 1200;
    game().draw();
    EXPECT_TRUE(game().fanfarePlayed) << "the latch runs without its sound";
    EXPECT_EQ(voicesInUse(), 0);
}

} // namespace
