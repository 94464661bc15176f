// Game tests on the real library: a 320 x 240 16-bit window in Xvfb, sound on ALSA's null device.
#include "game.h"
#include "keyboard_guard.h"
#include "test_env.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Under qemu the library cannot reach its sound modules; the ARM check says so
// through this variable, and only there may the sound tests be skipped.
bool soundMayBeMissing() { return std::getenv("CHARGE_TEST_WITHOUT_SOUND") != nullptr; }

// digi_driver can be null before any sound is installed, and a driver whose id is DIGI_NONE also
// counts as no sound.
bool soundInstalled() { return digi_driver && digi_driver->id != DIGI_NONE; }

// One library session for the whole process, as the game has, started by the
// first test that needs it (listing the tests needs no display). Returns what
// went wrong, so every test fails rather than skips when the set-up breaks.
std::string startLibrary() {
    // Function-local statics: the lambda below runs once, on the first call, so the display and
    // the sound home live for the whole process and every later call returns the same problem
    // string.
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
        // The result of install_sound is not checked here; soundInstalled decides instead, so that
        // under the emulator the set-up can go on with no sound at all.
        install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
        if (!soundInstalled() && !soundMayBeMissing()) {
            return std::string("no digital sound: ") + allegro_error;
        }
        // The depth is set before the mode, so the window opens 16-bit.
        set_color_depth(16);
        if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320, 240, 0, 0) != 0) {
            return std::string("set_gfx_mode: ") + allegro_error;
        }
        // An empty string means success; each test asserts the result equals "".
        return std::string();
    }();
    return problem;
}

// Scans every virtual voice and keeps those playing this sample. The null check stops a null
// sample from matching voices that hold no sample.
std::vector<int> voicesPlaying(const SAMPLE* sample) {
    std::vector<int> voices;
    for (int v = 0; v < VIRTUAL_VOICES; ++v) {
        if (sample && voice_check(v) == sample) {
            voices.push_back(v);
        }
    }
    return voices;
}

// Every test gets a fresh game built from the repository's assets, a clear
// keyboard, and leaves the globals it touched as it found them.
class GameTest : public ::testing::Test {
protected:
    // getcwd(nullptr, 0) allocates the path buffer, which the destructor frees after changing back
    // to it.
    GameTest() : savedDir_(getcwd(nullptr, 0)), savedInterval_(g_intervalMs) {}
    ~GameTest() override {
        // The game is deleted before the globals are reset, so nothing its destructor changes can
        // undo the reset below.
        endGame();
        EXPECT_EQ(chdir(savedDir_), 0);
        free(savedDir_);
        g_intervalMs = savedInterval_;
        g_lightGreen = false;
        g_running = false;
    }
    // An interval of a million ms (about 17 minutes) keeps the light timer from firing during a
    // test, so the light stays as each test sets it.
    void SetUp() override { startGame(CHARGE_SOURCE_DIR, 1000000); }

    // Library first, then the working directory, since assets are found from there (an empty
    // directory yields the missing-asset messages). The interval is set before the Game is built,
    // so the new game starts with it.
    void startGame(const std::string& workDir, std::int32_t intervalMs) {
        ASSERT_EQ(startLibrary(), "");
        ASSERT_EQ(chdir(workDir.c_str()), 0);
        g_intervalMs = intervalMs;
        game_ = new Game;
    }
    // Safe to call twice, as when a test ends its game and the fixture's destructor runs: deleting
    // nullptr does nothing.
    void endGame() {
        delete game_;
        game_ = nullptr;
    }
    Game& game() { return *game_; }

    // Compares the pixel 16 right and 16 down from the lamp's corner with the same point of each
    // lamp image. A pixel that matches neither image fails the test but still returns false.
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
    const char* name;
    std::uint64_t before;
    // Becomes key[KEY_F]; green becomes g_lightGreen.
    bool bHeld;
    bool green;
    std::uint64_t after;
};

std::ostream& operator<<(std::ostream& os, const RuleCase& c) { return os << c.name; }

// Held in green adds one per frame (41 to 42). The 0xFFFFFFFF case shows the charge goes past 32
// bits without wrapping. Held in red empties it, and released leaves it as it was.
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

// One handleInput call is one frame. g_running must be true afterwards, since ESC is not down.
TEST_P(RuleTest, OneFrame) {
    const RuleCase& c = GetParam();
    game().charge = c.before;
    key[KEY_F] = c.bHeld ? 1 : 0;
    g_lightGreen = c.green;
    game().handleInput();
    EXPECT_EQ(game().charge, c.after);
    EXPECT_TRUE(g_running);
}

INSTANTIATE_TEST_SUITE_P(ChargeRule, RuleTest, ::testing::ValuesIn(RULE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// 250 held frames in green give 250; after toggleLight turns the light red, one more frame empties
// the charge.
TEST_F(GameTest, HoldingAcrossAChangeToRedEmptiesTheCharge) {
    key[KEY_F] = 1;
    g_lightGreen = true;
    for (int frame = 0; frame < 250; ++frame) {
        game().handleInput();
    }
    EXPECT_EQ(game().charge, 250u);
    toggleLight();
    game().handleInput();
    EXPECT_EQ(game().charge, 0u);
}

// The first call shows the loop keeps going with no key down. ESC clears g_running inside the
// frame rather than stopping it midway.
TEST_F(GameTest, EscapeEndsTheLoopAfterTheFrame) {
    game().handleInput();
    EXPECT_TRUE(g_running);
    key[KEY_ESC] = 1;
    game().handleInput();
    EXPECT_FALSE(g_running);
}

// ---- Drawing --------------------------------------------------------------

struct LampCase {
    const char* name;
    std::uint64_t charge;
    // How many lamps, counting from the first, should show green.
    int greenLamps;
};

std::ostream& operator<<(std::ostream& os, const LampCase& c) { return os << c.name; }

// The cases fit one lamp plus one per full 200 of charge, capped at seven: 1199 gives 1 + 5 = 6,
// and 1200 gives 1 + 6 = 7. The cap still holds at 2^32.
const LampCase LAMP_CASES[] = {
    {"charge_0", 0, 1},         {"charge_199", 199, 1},   {"charge_200", 200, 2},
    {"charge_1199", 1199, 6},   {"charge_1200", 1200, 7}, {"charge_7500", 7500, 7},
    {"charge_2_pow_32", 1ull << 32, 7},
};

class LampTest : public GameTest, public ::testing::WithParamInterface<LampCase> {};

TEST_P(LampTest, StaircaseShowsTheCharge) {
    const LampCase& c = GetParam();
    game().charge = c.charge;
    // draw only fills the buffer; the screen is untouched until present.
    game().draw();
    for (int i = 0; i < LAMP_COUNT; ++i) {
        EXPECT_EQ(lampIsGreen(LAMPS[i].x, LAMPS[i].y), i < c.greenLamps) << "lamp " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Lamps, LampTest, ::testing::ValuesIn(LAMP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameTest, LightFollowsTheFlag) {
    game().draw();
    EXPECT_FALSE(lampIsGreen(208, 176)) << "red at the start";
    g_lightGreen = true;
    game().draw();
    EXPECT_TRUE(lampIsGreen(208, 176));
}

// The black pixels of the frame's rows [top, top + 8), as columns.
std::vector<int> blackColumns(BITMAP* bmp, int top) {
    // Each column is listed at most once (the break stops at its first black pixel), left to
    // right, so front and back are the outermost black columns.
    std::vector<int> columns;
    // makecol gives black in the current 16-bit format, the same value getpixel returns.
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

// The default font is 8 rows high, so rows 166 to 173 hold the hint. Its leftmost black column
// must be 152 and its rightmost between 288 and 295, with no black in rows 158 to 165.
TEST_F(GameTest, HintIsCentredOnTheLight) {
    game().draw();
    const std::vector<int> columns = blackColumns(game().buffer, 166);
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.front(), 152);
    EXPECT_LE(columns.back(), 295);
    EXPECT_GE(columns.back(), 288);
    EXPECT_TRUE(blackColumns(game().buffer, 158).empty()) << "nothing black just above the hint";
}

struct CounterCase {
    const char* name;
    std::uint64_t charge;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const CounterCase& c) { return os << c.name; }

// Only the low 32 bits are printed: (2^32) + 7 shows as 7.
const CounterCase COUNTER_CASES[] = {
    {"zero", 0, "Charge: 0"},
    {"several_thousand", 4321, "Charge: 4321"},
    {"largest_32_bit", 0xFFFFFFFFull, "Charge: 4294967295"},
    {"low_32_bits_only", (1ull << 32) + 7, "Charge: 7"},
};

class CounterTest : public GameTest, public ::testing::WithParamInterface<CounterCase> {};

// Draws the expected text with the same font at (5, 5) on a white strip 16 rows high, then
// compares only black versus not black. Any other background colour therefore counts as not black
// on both sides.
TEST_P(CounterTest, PrintsTheLow32BitsTopLeft) {
    const CounterCase& c = GetParam();
    game().charge = c.charge;
    game().draw();
    BITMAP* expected = create_bitmap(SCREEN_W, 16);
    ASSERT_NE(expected, nullptr);
    clear_to_color(expected, makecol(255, 255, 255));
    // A background of -1 draws the text with no fill behind it.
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

// Only the lamp centres are compared between the screen and the buffer.
TEST_F(GameTest, PresentCopiesTheFrameToTheScreen) {
    g_lightGreen = true;
    game().charge = 1200;
    game().draw();
    game().present();
    for (const Lamp& lamp : LAMPS) {
        EXPECT_EQ(getpixel(screen, lamp.x + 16, lamp.y + 16),
                  getpixel(game().buffer, lamp.x + 16, lamp.y + 16));
    }
}

// ---- Sounds ---------------------------------------------------------------

void expectStartedAsEverySound(int voice, const SAMPLE* sample) {
    // Every sound starts at full volume (255), centre pan (127) and the sample's own frequency.
    EXPECT_EQ(voice_get_volume(voice), 255);
    EXPECT_EQ(voice_get_pan(voice), 127);
    EXPECT_EQ(voice_get_frequency(voice), static_cast<int>(sample->freq));
}

class SoundTest : public GameTest {
protected:
    // The base SetUp runs first so the library is up; a missing driver only gets this far when
    // startLibrary allowed it.
    void SetUp() override {
        GameTest::SetUp();
        if (!soundInstalled()) {
            GTEST_SKIP() << "no sound driver under this emulator";
        }
    }
};

// The fanfare starts only on a drawn frame that reaches 1200 from below. It stays silent at 1201
// and 6000, and fires again only after a frame drawn below 1200. stop_sample after each step means
// the next count sees only new starts.
TEST_F(SoundTest, FanfarePlaysOncePerClimb) {
    const SAMPLE* fanfare = game().fanfareSound;
    ASSERT_NE(fanfare, nullptr);
    struct Step {
        std::uint64_t charge;
        bool starts;
    };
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
        stop_sample(fanfare);
        ++frame;
    }
}

// No frame is drawn at 0, so the drop is never seen and the second 1200 starts nothing.
TEST_F(SoundTest, AResetOnlyRearmsTheFanfareWhenDrawn) {
    game().charge = 1200;
    game().draw();
    stop_sample(game().fanfareSound);
    game().charge = 0;   // reset, but no frame drawn at 0
    game().charge = 1200;
    game().draw();
    EXPECT_TRUE(voicesPlaying(game().fanfareSound).empty());
}

// The light is red at the start because the fixture left g_lightGreen false.
TEST_F(SoundTest, ToggleFlipsTheLightAndPlaysTheChangeSound) {
    ASSERT_NE(g_changeSound, nullptr);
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

TEST_F(GameTest, TimerTogglesTheLight) {
    // The game is rebuilt with a 20 ms interval. eventually polls for up to 2 s for each change:
    // red to green, then back to red.
    endGame();
    startGame(CHARGE_SOURCE_DIR, 20);
    EXPECT_FALSE(g_lightGreen) << "red at the start";
    EXPECT_TRUE(eventually([] { return static_cast<bool>(g_lightGreen); }, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(eventually([] { return !static_cast<bool>(g_lightGreen); }, std::chrono::milliseconds(2000)));
}

// With a 1 ms interval, a timer left running would flip the light many times during the 50 ms
// wait.
TEST_F(GameTest, DestructionStopsTheTimerAndReleasesTheChangeSound) {
    endGame();
    startGame(CHARGE_SOURCE_DIR, 1);
    endGame();
    EXPECT_EQ(g_changeSound, nullptr);
    const bool light = g_lightGreen;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(static_cast<bool>(g_lightGreen), light) << "the timer still runs";
}

// ---- Missing assets -------------------------------------------------------

class MissingAssetsTest : public GameTest {
protected:
    // Replaces the base SetUp, so the game starts in an empty directory. Only its construction is
    // captured, so messages_ holds just what loading said.
    void SetUp() override {
        ::testing::internal::CaptureStderr();
        startGame(emptyDir_.path(), 1000000);
        messages_ = ::testing::internal::GetCapturedStderr();
    }
    TempDir emptyDir_;
    std::string messages_;
};

// Each asset path must appear exactly once: a second search starting after the first hit must find
// nothing.
TEST_F(MissingAssetsTest, SaysOnceWhichFilesAreMissing) {
    for (const char* path : {"data/images/background.tga", "data/images/green.tga",
                             "data/images/red.tga", "data/sounds/change.wav",
                             "data/sounds/fanfare.wav"}) {
        const std::size_t at = messages_.find(path);
        EXPECT_NE(at, std::string::npos) << path;
        EXPECT_EQ(messages_.find(path, at + 1), std::string::npos) << path << " named twice";
    }
}

TEST_F(MissingAssetsTest, DrawsReadableStandInsAndStaysSilent) {
    g_lightGreen = true;
    game().charge = 1200;
    toggleLight();
    toggleLight();
    game().draw();
    game().present();
    game().charge = 0;
    game().handleInput();
    game().draw();

    auto rgb = [&](int x, int y) {
        const int c = getpixel(game().buffer, x, y);
        return std::vector<int>{getr(c), getg(c), getb(c)};
    };
    const std::vector<int> firstLamp = rgb(LAMPS[0].x + 16, LAMPS[0].y + 16);
    const std::vector<int> secondLamp = rgb(LAMPS[1].x + 16, LAMPS[1].y + 16);
    EXPECT_GT(firstLamp[1], firstLamp[0] + 64) << "lamp 1 is green";
    EXPECT_GT(secondLamp[0], secondLamp[1] + 64) << "lamp 2 is red";
    const std::vector<int> plain = rgb(300, 100);
    EXPECT_GT(plain[0] + plain[1] + plain[2], 3 * 180) << "a light background";
    EXPECT_EQ(blackColumns(game().buffer, 166).front(), 152) << "the hint is still drawn";
}

} // namespace
