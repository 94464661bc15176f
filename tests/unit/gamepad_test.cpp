// A desktop's gamepad standing in for the button device: pad events fed to the library's own Linux
// joystick driver (through the stand-in pad of pad_shim.cpp, linked in here), read by a GpioPad
// whose device cannot be opened, and decoded as the device's word.
#include "button_word.h"
#include "gpio_pad.h"
#include "keyboard_guard.h"
#include "stand_in_pad.h"
#include "test_env.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

constexpr int AXIS_END = 32767;
const char NO_DEVICE[] = "/nonexistent/GPIO";

// The library started for each test, as the game starts it: the keyboard first. The pad's buttons
// are chosen from CONFIG, the library's configuration, when the reader first looks for the pad.
class GamepadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = std::make_unique<VirtualDisplay>(); }
    static void TearDownTestSuite() { display_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(display_->ready()) << "Xvfb did not start";
        ASSERT_TRUE(pad_.ready());
        pad_.pointTheShimHere();
    }
    void TearDown() override {
        allegro_exit();
        StandInPad::forget();
    }

    // The library and its keyboard, the reader in the combined mode and its first poll, which finds
    // the pad; what that poll said.
    std::string start(const std::string& config = "", bool keyboard = true) {
        EXPECT_EQ(allegro_init(), 0) << allegro_error;
        if (!config.empty()) {
            set_config_data(config.c_str(), static_cast<int>(config.size()));
        }
        if (keyboard) {
            EXPECT_EQ(install_keyboard(), 0) << allegro_error;
        }
        KeyboardGuard::release();
        reader_ = std::make_unique<GpioPad>(NO_DEVICE);
        reader_->setMode(PAD_MODE_COMBINED);
        testing::internal::CaptureStderr();
        reader_->poll();
        return testing::internal::GetCapturedStderr();
    }

    // The logical buttons the combined mode reports pressed.
    std::set<int> pressed() const {
        std::set<int> on;
        for (int i = 0; i < PAD_BUTTON_COUNT; ++i) {
            if (reader_->isPressed(i)) {
                on.insert(i);
            }
        }
        return on;
    }

    static std::unique_ptr<VirtualDisplay> display_;
    NullSoundHome home_; // no file of the player's: the settings are the test's own
    KeyboardGuard keyboard_;
    StandInPad pad_;
    std::unique_ptr<GpioPad> reader_;
};

std::unique_ptr<VirtualDisplay> GamepadTest::display_;

// ---- The stick and the hat -------------------------------------------------

struct LeanCase {
    const char* name;
    int x, y;              // where the stick leans, -1 to 1 on each axis (y: -1 is up)
    std::uint32_t contact; // the device's bit for it
    std::set<int> pressed; // what the combined mode then reports
};

std::ostream& operator<<(std::ostream& os, const LeanCase& c) { return os << c.name; }

// A diagonal closes its own contact alone, as the device's does; the combined mode counts it
// towards the cardinal clockwise of it.
const LeanCase LEAN_CASES[] = {
    {"centred", 0, 0, 0, {}},
    {"up", 0, -1, BUTTON_STICK_UP, {PAD_UP}},
    {"up_right", 1, -1, BUTTON_STICK_UP_RIGHT, {PAD_RIGHT, PAD_UP_RIGHT}},
    {"right", 1, 0, BUTTON_STICK_RIGHT, {PAD_RIGHT}},
    {"down_right", 1, 1, BUTTON_STICK_DOWN_RIGHT, {PAD_DOWN, PAD_DOWN_RIGHT}},
    {"down", 0, 1, BUTTON_STICK_DOWN, {PAD_DOWN}},
    {"down_left", -1, 1, BUTTON_STICK_DOWN_LEFT, {PAD_LEFT, PAD_DOWN_LEFT}},
    {"left", -1, 0, BUTTON_STICK_LEFT, {PAD_LEFT}},
    {"up_left", -1, -1, BUTTON_STICK_UP_LEFT, {PAD_UP, PAD_UP_LEFT}},
};

struct StickCase {
    const char* name;
    int xAxis, yAxis;
};

std::ostream& operator<<(std::ostream& os, const StickCase& c) { return os << c.name; }

const StickCase STICKS[] = {{"left_stick", 0, 1}, {"hat", 6, 7}};

class LeanTest : public GamepadTest,
                 public ::testing::WithParamInterface<std::tuple<StickCase, LeanCase>> {};

TEST_P(LeanTest, GivesTheDevicesContactAndTheModesDirection) {
    const StickCase& stick = std::get<0>(GetParam());
    const LeanCase& c = std::get<1>(GetParam());
    start();
    ASSERT_TRUE(pad_.move(stick.xAxis, c.x * AXIS_END) && pad_.move(stick.yAxis, c.y * AXIS_END));
    reader_->poll();
    EXPECT_EQ(reader_->raw, c.contact);
    EXPECT_EQ(pressed(), c.pressed);
}

INSTANTIATE_TEST_SUITE_P(Pad, LeanTest, ::testing::Combine(::testing::ValuesIn(STICKS), ::testing::ValuesIn(LEAN_CASES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The library counts an axis as leaning past a quarter of its travel: less is centred.
TEST_F(GamepadTest, ASmallLeanIsCentred) {
    start();
    ASSERT_TRUE(pad_.move(0, AXIS_END / 5) && pad_.move(1, -AXIS_END / 5));
    reader_->poll();
    EXPECT_EQ(reader_->raw, 0u);
    ASSERT_TRUE(pad_.move(0, AXIS_END / 3));
    reader_->poll();
    EXPECT_EQ(reader_->raw, std::uint32_t{BUTTON_STICK_RIGHT});
}

// The axes between the left stick and the hat are triggers, which rest at one end: they steer
// nothing. The left stick, leaning, wins over the hat.
TEST_F(GamepadTest, TheLeftStickWinsAndTheTriggersSteerNothing) {
    start();
    ASSERT_TRUE(pad_.move(2, -AXIS_END) && pad_.move(5, -AXIS_END) && pad_.move(3, AXIS_END));
    reader_->poll();
    EXPECT_EQ(reader_->raw, 0u) << "triggers at rest and the right stick";
    ASSERT_TRUE(pad_.move(7, AXIS_END) && pad_.move(1, -AXIS_END));
    reader_->poll();
    EXPECT_EQ(reader_->raw, std::uint32_t{BUTTON_STICK_UP}) << "the left stick up, the hat down";
    ASSERT_TRUE(pad_.move(1, 0));
    reader_->poll();
    EXPECT_EQ(reader_->raw, std::uint32_t{BUTTON_STICK_DOWN}) << "the left stick centred again";
}

// A pad of two axes, whose d-pad is its only stick.
TEST_F(GamepadTest, APadOfTwoAxesSteersWithThem) {
    StandInPad twoAxes(2, 10);
    ASSERT_TRUE(twoAxes.ready());
    twoAxes.pointTheShimHere();
    start();
    ASSERT_TRUE(twoAxes.move(0, -AXIS_END) && twoAxes.move(1, AXIS_END));
    reader_->poll();
    EXPECT_EQ(reader_->raw, std::uint32_t{BUTTON_STICK_DOWN_LEFT});
    EXPECT_EQ(pressed(), (std::set<int>{PAD_LEFT, PAD_DOWN_LEFT}));
}

// ---- The buttons -----------------------------------------------------------

struct ButtonCase {
    const char* name;
    const char* config; // the library's configuration
    int button;         // the pad's, held
    std::set<int> pressed;
};

std::ostream& operator<<(std::ostream& os, const ButtonCase& c) { return os << c.name; }

const char CHOSEN[] = "[charge]\npad_b = 2\npad_start = 9\n";

const ButtonCase BUTTON_CASES[] = {
    {"first_is_b", "", 0, {PAD_B}},
    {"eighth_is_start", "", 7, {PAD_START}},
    {"second_is_nothing", "", 1, {}},
    {"seventh_is_nothing", "", 6, {}},
    {"ninth_is_nothing", "", 8, {}},
    {"last_is_nothing", "", 10, {}},
    {"chosen_b", CHOSEN, 2, {PAD_B}},
    {"chosen_start", CHOSEN, 9, {PAD_START}},
    {"first_once_another_is_chosen", CHOSEN, 0, {}},
    {"eighth_once_another_is_chosen", CHOSEN, 7, {}},
    {"b_and_start_on_one_button", "[charge]\npad_b = 3\npad_start = 3\n", 3, {PAD_B, PAD_START}},
    {"chosen_beyond_the_pads_buttons", "[charge]\npad_b = 31\n", 0, {}},
};

class ButtonTest : public GamepadTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, HeldAndLetGo) {
    const ButtonCase& c = GetParam();
    EXPECT_EQ(start(c.config), "");
    ASSERT_TRUE(pad_.press(c.button));
    reader_->poll();
    EXPECT_EQ(pressed(), c.pressed);
    ASSERT_TRUE(pad_.press(c.button, false));
    reader_->poll();
    EXPECT_EQ(pressed(), std::set<int>{}) << "let go";
}

INSTANTIATE_TEST_SUITE_P(Pad, ButtonTest, ::testing::ValuesIn(BUTTON_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The pad stands in for the device; the keys are the reader's own, beside it.
TEST_F(GamepadTest, TheKeysStillCountBesideThePad) {
    start();
    ASSERT_TRUE(pad_.press(7));
    key[KEY_F] = 1;
    reader_->poll();
    EXPECT_EQ(pressed(), (std::set<int>{PAD_B, PAD_START}));
}

// ---- The settings, and when no pad stands in ---------------------------------

TEST_F(GamepadTest, BadButtonSettingsAreSaidAndTheDefaultsHold) {
    const std::string said = start("[charge]\npad_b = x\npad_start = 32\n");
    EXPECT_EQ(said,
              "charge: pad_b = x in the library's configuration is not a whole number from 0 to 31: B is the pad's "
              "button 0\n"
              "charge: pad_start = 32 in the library's configuration is not a whole number from 0 to 31: START is "
              "the pad's button 7\n");
    ASSERT_TRUE(pad_.press(0) && pad_.press(7));
    reader_->poll();
    EXPECT_EQ(pressed(), (std::set<int>{PAD_B, PAD_START}));
}

// No pad: the reader is as it was without one, and says nothing, bad settings or not.
TEST_F(GamepadTest, WithoutAPadNothingChangesAndNothingIsSaid) {
    StandInPad::noPad();
    EXPECT_EQ(start("[charge]\npad_b = x\n"), "");
    EXPECT_EQ(num_joysticks, 0);
    key[KEY_F] = 1;
    reader_->poll();
    EXPECT_EQ(reader_->raw, 0u);
    EXPECT_EQ(pressed(), std::set<int>{PAD_B}) << "the keyboard alone";
}

// Until the library's keyboard is installed no pad is looked for: as before, only keys count.
TEST_F(GamepadTest, NotLookedForBeforeTheKeyboard) {
    start("", false);
    ASSERT_TRUE(pad_.press(0));
    reader_->poll();
    EXPECT_EQ(reader_->raw, 0u);
    EXPECT_EQ(joystick_driver, nullptr) << "the joystick driver was installed";
}

// Where the device opens, it alone gives the word, and the pad is not looked for.
TEST_F(GamepadTest, ADeviceThatOpensComesFirst) {
    start();
    FifoDevice device;
    ASSERT_TRUE(device.ready());
    GpioPad withDevice(device.path());
    withDevice.setMode(PAD_MODE_COMBINED);
    ASSERT_TRUE(pad_.press(0) && device.sendWord(BUTTON_STICK_UP));
    withDevice.poll();
    EXPECT_EQ(withDevice.raw, std::uint32_t{BUTTON_STICK_UP});
    EXPECT_FALSE(withDevice.isPressed(PAD_B)) << "the pad's B read beside the device";
    withDevice.poll();
    EXPECT_EQ(withDevice.raw, std::uint32_t{BUTTON_STICK_UP}) << "no new word from the device: the pad's is not taken";
}

} // namespace
