// The player's settings: whole numbers in their range, the file the library read, and the lines the
// game says of them, on the real library reading a HOME of the test's own.
#include "settings.h"
#include "settings_check.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "test_env.h"

namespace {

// ---- Whole numbers in their range ----------------------------------------

struct NumberCase {
    const char* name;
    const char* text; // nullptr: absent
    int min, max;
    bool whole;
    int value; // when whole
};

std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << c.name; }

const NumberCase NUMBER_CASES[] = {
    {"absent", nullptr, 0, 1000, false, 0},
    {"empty", "", 0, 1000, false, 0},
    {"only_spaces", "  \t", 0, 1000, false, 0},
    {"zero", "0", 0, 1000, true, 0},
    {"one", "1", 0, 1000, true, 1},
    {"hundred", "100", 0, 1000, true, 100},
    {"spaces_around", "  120\t", 0, 1000, true, 120},
    {"leading_zeros", "0060", 0, 1000, true, 60},
    {"many_leading_zeros", "00000000000000000060", 0, 1000, true, 60},
    {"largest", "1000", 0, 1000, true, 1000},
    {"just_too_large", "1001", 0, 1000, false, 0},
    {"absurdly_large", "99999999999999999999", 0, 1000, false, 0},
    {"largest_int", "2147483647", 0, 2147483647, true, 2147483647},
    {"past_the_largest_int", "2147483648", 0, 2147483647, false, 0},
    {"smallest_above_zero", "1", 1, 16, true, 1},
    {"below_the_smallest", "0", 1, 16, false, 0},
    {"button_31", "31", 0, 31, true, 31},
    {"button_32", "32", 0, 31, false, 0},
    {"negative", "-100", 0, 1000, false, 0},
    {"negative_zero", "-0", 0, 1000, false, 0},
    {"plus_sign", "+100", 0, 1000, false, 0},
    {"not_a_number", "fast", 0, 1000, false, 0},
    {"number_then_text", "60fps", 0, 1000, false, 0},
    {"two_numbers", "60 70", 0, 1000, false, 0},
    {"fraction", "59.94", 0, 1000, false, 0},
    {"exponent", "1e2", 0, 1000, false, 0},
    {"hexadecimal", "0x10", 0, 1000, false, 0},
};

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, WholeInItsRangeOrNot) {
    const NumberCase& c = GetParam();
    int value = -12345;
    EXPECT_EQ(wholeNumberFrom(c.text, c.min, c.max, value), c.whole);
    EXPECT_EQ(value, c.whole ? c.value : -12345) << "the value is kept unless the text is good";
}

INSTANTIATE_TEST_SUITE_P(Settings, NumberTest, ::testing::ValuesIn(NUMBER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The file the library read, and the lines said of it --------------------

// The library started under Xvfb with a HOME of the test's own, in which each test writes the
// player's files before the library reads them.
class PlayersFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = std::make_unique<VirtualDisplay>(); }
    static void TearDownTestSuite() { display_.reset(); }
    void SetUp() override { ASSERT_TRUE(display_->ready()) << "Xvfb did not start"; }
    void TearDown() override {
        if (started_) {
            allegro_exit();
        }
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(home_.path() + "/" + name) << text; }
    void start() { ASSERT_TRUE(started_ = allegro_init() == 0) << allegro_error; }
    // What the game says while FN runs.
    template <typename Fn>
    static std::string said(Fn fn) {
        testing::internal::CaptureStderr();
        fn();
        return testing::internal::GetCapturedStderr();
    }

    static std::unique_ptr<VirtualDisplay> display_;
    NullSoundHome home_;
    bool started_ = false;
};

std::unique_ptr<VirtualDisplay> PlayersFileTest::display_;

struct FileCase {
    const char* name;
    bool rc, cfg;       // ~/.allegrorc and ~/allegro.cfg written
    const char* named;  // what configFileName gives; nullptr: no file
};

std::ostream& operator<<(std::ostream& os, const FileCase& c) { return os << c.name; }

const FileCase FILE_CASES[] = {
    {"none", false, false, nullptr},
    {"allegrorc", true, false, "~/.allegrorc"},
    {"allegro_cfg", false, true, "~/allegro.cfg"},
    {"both_cfg_first", true, true, "~/allegro.cfg"},
};

class ConfigFileTest : public PlayersFileTest, public ::testing::WithParamInterface<FileCase> {};

// Each file says which it is: the one named is the one whose setting the library gives.
TEST_P(ConfigFileTest, NamesTheFileTheLibraryRead) {
    const FileCase& c = GetParam();
    if (c.rc) {
        write(".allegrorc", "[test]\nfrom = ~/.allegrorc\n");
    }
    if (c.cfg) {
        write("allegro.cfg", "[test]\nfrom = ~/allegro.cfg\n");
    }
    start();
    char name[1024] = "untouched";
    const bool named = configFileName(name, sizeof name);
    EXPECT_EQ(named, c.named != nullptr) << name;
    if (c.named) {
        EXPECT_STREQ(name, c.named);
        EXPECT_STREQ(get_config_string("test", "from", "nothing"), c.named) << "the library read another file";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ConfigFileTest, ::testing::ValuesIn(FILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// HOME as the shell may give it, with a slash at its end, is still written as ~.
TEST_F(PlayersFileTest, AHomeEndingInASlashIsStillATilde) {
    write(".allegrorc", "[charge]\n");
    setenv("HOME", (home_.path() + "/").c_str(), 1);
    start();
    char name[1024] = "";
    ASSERT_TRUE(configFileName(name, sizeof name));
    EXPECT_STREQ(name, "~/.allegrorc");
}

struct LineCase {
    const char* name;
    const char* setting; // the [charge] section's line, or "" for none
    int value;
    const char* line; // what the game says, "" for nothing
};

std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << c.name; }

const char INSTEAD[] = "playing at the build's 101 frames a second";

const LineCase LINE_CASES[] = {
    {"absent", "", 101, ""},
    {"good", "frames_per_second = 60\n", 60, ""},
    {"zero", "frames_per_second = 0\n", 0, ""},
    {"text_after_the_number", "frames_per_second = 60fps\n", 101,
     "charge: frames_per_second = 60fps in ~/.allegrorc is not a whole number from 0 to 1000: playing at the "
     "build's 101 frames a second\n"},
    {"too_large", "frames_per_second = 1001\n", 101,
     "charge: frames_per_second = 1001 in ~/.allegrorc is not a whole number from 0 to 1000: playing at the "
     "build's 101 frames a second\n"},
    {"negative", "frames_per_second = -5\n", 101,
     "charge: frames_per_second = -5 in ~/.allegrorc is not a whole number from 0 to 1000: playing at the "
     "build's 101 frames a second\n"},
};

class LineTest : public PlayersFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineTest, ABadValueIsSaidOnceAndTheFallbackHolds) {
    const LineCase& c = GetParam();
    write(".allegrorc", std::string("[charge]\n") + c.setting);
    start();
    int value = -1;
    EXPECT_EQ(said([&] { value = readWholeSetting("charge", "frames_per_second", 0, 1000, 101, INSTEAD); }), c.line);
    EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Settings, LineTest, ::testing::ValuesIn(LINE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayersFileTest, WithoutAFileTheLineSaysTheLibrarysConfiguration) {
    start();
    const char text[] = "[charge]\npad_b = x\n";
    set_config_data(text, sizeof text - 1);
    EXPECT_EQ(said([] { readWholeSetting("charge", "pad_b", 0, 31, 0, "B is the pad's button 0"); }),
              "charge: pad_b = x in the library's configuration is not a whole number from 0 to 31: B is the pad's "
              "button 0\n");
}

TEST_F(PlayersFileTest, SaysWhatASettingChoseAndWhere) {
    write("allegro.cfg", "[sound]\ndigi_card = 0\n");
    start();
    EXPECT_EQ(said([] { sayWhatASettingChose("sound off", "sound", "digi_card"); }),
              "charge: sound off (digi_card = 0 in ~/allegro.cfg)\n");
}

// ---- What the player's file holds that the game cannot use ------------------

struct CheckCase {
    const char* name;
    const char* file; // ~/.allegrorc
    const char* said; // what the game says, "" for nothing
    int volume;       // the library's digital volume once its sound is installed; -1: its own, full
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.name; }

const CheckCase CHECK_CASES[] = {
    {"nothing", "", "", -1},
    {"every_key_known", "[charge]\nframes_per_second = 60\nwindow_scale = 2\npad_b = BTN_EAST\npad_start = BTN_START\n",
     "", -1},
    {"a_typo_of_a_key", "[charge]\nframe_per_second = 60\n",
     "charge: frame_per_second in [charge] of ~/.allegrorc is no key of the game's, which are frames_per_second, "
     "window_scale, pad_b and pad_start: it is left alone\n",
     -1},
    {"a_key_in_another_case_is_known", "[charge]\nWindow_Scale = 2\n", "", -1},
    {"the_section_in_another_case", "[Charge]\nframes_per_second = 60\n",
     "charge: [Charge] in ~/.allegrorc is taken as [charge], whose keys are frames_per_second, window_scale, pad_b and "
     "pad_start\n",
     -1},
    {"a_good_volume", "[sound]\ndigi_volume = 128\n", "", 128},
    {"silence_asked", "[sound]\ndigi_volume = 0\n", "", 0},
    {"a_volume_that_is_no_number", "[sound]\ndigi_volume = loud\n",
     "charge: digi_volume = loud in ~/.allegrorc is not a whole number from 0 to 255: playing at full volume, 255\n",
     255},
    {"a_volume_too_loud", "[sound]\ndigi_volume = 400\n",
     "charge: digi_volume = 400 in ~/.allegrorc is not a whole number from 0 to 255: playing at full volume, 255\n",
     255},
    {"a_negative_volume", "[sound]\ndigi_volume = -5\n",
     "charge: digi_volume = -5 in ~/.allegrorc is not a whole number from 0 to 255: playing at full volume, 255\n",
     255},
};

class SettingsCheckTest : public PlayersFileTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SettingsCheckTest, EachValueItCannotUseIsSaidOnce) {
    const CheckCase& c = GetParam();
    write(".allegrorc", c.file);
    start();
    EXPECT_EQ(said([] { checkThePlayersSettings(); }), c.said);
    // The library's own sound, silent, as the game's reads its settings.
    ASSERT_EQ(install_sound(DIGI_NONE, MIDI_NONE, nullptr), 0) << allegro_error;
    int digital = -1, midi = -1;
    get_volume(&digital, &midi);
    EXPECT_EQ(digital, c.volume);
    // Nothing the game took instead is written into the player's file.
    allegro_exit();
    started_ = false;
    EXPECT_EQ(readText(home_.path() + "/.allegrorc"), c.file);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsCheckTest, ::testing::ValuesIn(CHECK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
