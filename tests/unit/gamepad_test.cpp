// A desktop's gamepads standing in for the button device, read by a GpioPad whose device cannot be
// opened and decoded as the device's word: the kernel's event devices, fed the records as the
// kernel writes them for pads shaped as its own drivers make them (through the stand-in of
// pad_shim.cpp, linked in here); and, where no event device can be read, the library's own Linux
// joystick driver with the kernel's button map.
#include "button_word.h"
#include "gpio_pad.h"
#include "keyboard_guard.h"
#include "stand_in_pad.h"
#include "test_env.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;

constexpr int AXIS_END = 32767;
const char NO_DEVICE[] = "/nonexistent/GPIO";

// The library started for each test, as the game starts it: the keyboard first. The pads' buttons
// are chosen from CONFIG, the library's configuration, when the reader first finds a pad.
class GamepadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = std::make_unique<VirtualDisplay>(); }
    static void TearDownTestSuite() { display_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(display_->ready()) << "Xvfb did not start";
        input_.pointTheShimHere();
    }
    void TearDown() override {
        reader_.reset();
        allegro_exit();
        StandInPad::forget();
        StandInInput::forget();
    }

    // The library and its keyboard, the reader in the combined mode and its first poll, which looks
    // for pads; what that poll said.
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
        return poll();
    }
    // One frame's poll; what it said.
    std::string poll() {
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
    StandInInput input_;
    std::unique_ptr<GpioPad> reader_;
};

std::unique_ptr<VirtualDisplay> GamepadTest::display_;

const PadModel PADS[] = {PadModel::Xbox360, PadModel::DualSense, PadModel::DualShock3, PadModel::SwitchPro};

std::string nameOfRow(PadModel model) {
    switch (model) {
    case PadModel::Xbox360:
        return "Xbox360_xpad";
    case PadModel::DualSense:
        return "DualSense_hid_playstation";
    case PadModel::DualShock3:
        return "DualShock3_hid_sony";
    case PadModel::SwitchPro:
        return "SwitchPro_hid_nintendo";
    default:
        return "other";
    }
}

const PadControl ALL_CONTROLS[] = {
    PadControl::South,    PadControl::East,       PadControl::North,  PadControl::West,      PadControl::L1,
    PadControl::R1,       PadControl::L2,         PadControl::R2,     PadControl::Select,    PadControl::Start,
    PadControl::Mode,     PadControl::LeftThumb,  PadControl::RightThumb,
};

// ---- The kernel's event devices: each pad by what its buttons are -------------

class EventPadTest : public GamepadTest, public ::testing::WithParamInterface<PadModel> {};

// BTN_SOUTH is B and BTN_START is START on every pad, whatever place the joystick API gives them;
// no other button is either, the one at the joystick API's place 7 among them (R2 on PlayStation
// pads, ZL on Nintendo's).
TEST_P(EventPadTest, BTN_SOUTHIsBAndBTN_STARTIsStartOnEveryPad) {
    const PadModel model = GetParam();
    StandInEventPad pad(input_, 3, model);
    ASSERT_TRUE(pad.ready());
    EXPECT_EQ(start(), "");
    const std::vector<int> map = buttonMapOf(model);
    for (PadControl control : ALL_CONTROLS) {
        if (!has(model, control)) {
            continue;
        }
        const int code = codeOf(control);
        const std::size_t place = std::find(map.begin(), map.end(), code) - map.begin();
        const std::set<int> expected = control == PadControl::South   ? std::set<int>{PAD_B}
                                       : control == PadControl::Start ? std::set<int>{PAD_START}
                                                                      : std::set<int>{};
        ASSERT_TRUE(pad.press(control));
        poll();
        EXPECT_EQ(pressed(), expected) << "the button of code " << code << ", the joystick API's " << place;
        ASSERT_TRUE(pad.press(control, false));
        poll();
        EXPECT_EQ(pressed(), std::set<int>{}) << "let go: code " << code;
    }
}

struct LeanCase {
    const char* name;
    int x, y;              // where the stick leans, -1 to 1 on each axis (y: -1 is up)
    std::uint32_t contact; // the device's bit for it
    std::set<int> pressed; // what the combined mode then reports
};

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

// The d-pad where it leans: a hat, or its four buttons.
bool leanTheDpad(const StandInEventPad& pad, int x, int y) {
    if (has(pad.model(), PadAxis::HatX)) {
        return pad.lean(PadAxis::HatX, x) && pad.lean(PadAxis::HatY, y);
    }
    return pad.press(PadControl::DpadLeft, x < 0) && pad.press(PadControl::DpadRight, x > 0) &&
           pad.press(PadControl::DpadUp, y < 0) && pad.press(PadControl::DpadDown, y > 0);
}

// The left stick and the d-pad each give the stick's eight positions, over each pad's own ranges.
TEST_P(EventPadTest, TheLeftStickAndTheDpadAreTheStick) {
    const PadModel model = GetParam();
    StandInEventPad pad(input_, 0, model);
    ASSERT_TRUE(pad.ready());
    start();
    for (const LeanCase& c : LEAN_CASES) {
        ASSERT_TRUE(pad.lean(PadAxis::LeftX, c.x) && pad.lean(PadAxis::LeftY, c.y));
        poll();
        EXPECT_EQ(reader_->raw, c.contact) << "the left stick " << c.name;
        EXPECT_EQ(pressed(), c.pressed) << "the left stick " << c.name;
        ASSERT_TRUE(pad.lean(PadAxis::LeftX, 0) && pad.lean(PadAxis::LeftY, 0));
        ASSERT_TRUE(leanTheDpad(pad, c.x, c.y));
        poll();
        EXPECT_EQ(reader_->raw, c.contact) << "the d-pad " << c.name;
        ASSERT_TRUE(leanTheDpad(pad, 0, 0));
    }
}

// Less than a quarter of the way from the centre to an end is centred, as the library's joystick
// driver reads it; the left stick leaning wins over the d-pad; the right stick steers nothing.
TEST_P(EventPadTest, ASmallLeanIsCentredAndTheLeftStickWins) {
    const PadModel model = GetParam();
    StandInEventPad pad(input_, 0, model);
    ASSERT_TRUE(pad.ready());
    start();
    const AxisRange x = rangeOf(model, PadAxis::LeftX);
    const int fifth = (x.max - x.centre) / 5, third = (x.max - x.centre) / 3;
    ASSERT_TRUE(pad.move(PadAxis::LeftX, x.centre + fifth));
    poll();
    EXPECT_EQ(reader_->raw, 0u) << "a fifth of the way";
    ASSERT_TRUE(pad.move(PadAxis::LeftX, x.centre + third));
    poll();
    EXPECT_EQ(reader_->raw, std::uint32_t{BUTTON_STICK_RIGHT}) << "a third of the way";
    ASSERT_TRUE(leanTheDpad(pad, -1, 0));
    poll();
    EXPECT_EQ(reader_->raw, std::uint32_t{BUTTON_STICK_RIGHT}) << "the left stick right, the d-pad left";
    ASSERT_TRUE(pad.lean(PadAxis::LeftX, 0) && leanTheDpad(pad, 0, 0));
    ASSERT_TRUE(pad.lean(PadAxis::RightX, 1) && pad.lean(PadAxis::RightY, -1));
    poll();
    EXPECT_EQ(reader_->raw, 0u) << "the right stick";
}

// A pad plugged in while the game runs is taken within a second; pulled out with B and the stick
// held, everything it held is let go at the next frame.
TEST_P(EventPadTest, PluggedInIsTakenWithinASecondAndPulledOutLetsGo) {
    const PadModel model = GetParam();
    EXPECT_EQ(start(), "");
    EXPECT_EQ(pressed(), std::set<int>{}) << "no pad yet";
    auto pad = std::make_unique<StandInEventPad>(input_, 7, model);
    ASSERT_TRUE(pad->ready());
    const auto plugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(pad->press(PadControl::South) && pad->lean(PadAxis::LeftX, -1));
    const bool taken = eventually(
        [&] {
            poll();
            return reader_->isPressed(PAD_B);
        },
        milliseconds(1000));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - plugged).count();
    EXPECT_TRUE(taken) << "B held on a pad plugged in a second ago";
    std::printf("report: gamepad: a %s plugged in was taken after %.0f ms\n", nameOf(model), ms);
    EXPECT_EQ(pressed(), (std::set<int>{PAD_B, PAD_LEFT})) << "B and the stick left";
    pad->pullOut();
    poll();
    EXPECT_EQ(pressed(), std::set<int>{}) << "pulled out";
    EXPECT_EQ(reader_->raw, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pad, EventPadTest, ::testing::ValuesIn(PADS),
                         [](const auto& info) { return nameOfRow(info.param); });

// Two pads play together; one pulled out lets go of what it held alone.
TEST_F(GamepadTest, TwoPadsPlayTogether) {
    StandInEventPad xbox(input_, 1, PadModel::Xbox360);
    auto sense = std::make_unique<StandInEventPad>(input_, 2, PadModel::DualSense);
    ASSERT_TRUE(xbox.ready() && sense->ready());
    start();
    ASSERT_TRUE(xbox.press(PadControl::South) && sense->press(PadControl::Start));
    poll();
    EXPECT_EQ(pressed(), (std::set<int>{PAD_B, PAD_START}));
    sense->pullOut();
    poll();
    EXPECT_EQ(pressed(), std::set<int>{PAD_B});
}

// An event device that is no pad (a keyboard) steers nothing.
TEST_F(GamepadTest, AKeyboardsEventDeviceIsNoPad) {
    StandInEventPad keyboard(input_, 0, PadModel::Keyboard);
    ASSERT_TRUE(keyboard.ready());
    start();
    poll();
    EXPECT_EQ(reader_->raw, 0u);
    EXPECT_EQ(pressed(), std::set<int>{});
}

// ---- The player's choice of buttons, by the kernel's names ----------------------

TEST_F(GamepadTest, ThePlayersButtonsByTheirKernelNames) {
    StandInEventPad pad(input_, 0, PadModel::DualSense);
    ASSERT_TRUE(pad.ready());
    EXPECT_EQ(start("[charge]\npad_b = BTN_EAST\npad_start =  BTN_TR2 \n"), "");
    const struct {
        PadControl control;
        std::set<int> pressed;
    } rows[] = {{PadControl::East, {PAD_B}}, {PadControl::R2, {PAD_START}}, {PadControl::South, {}},
                {PadControl::Start, {}}};
    for (const auto& row : rows) {
        ASSERT_TRUE(pad.press(row.control));
        poll();
        EXPECT_EQ(pressed(), row.pressed) << "code " << codeOf(row.control);
        ASSERT_TRUE(pad.press(row.control, false));
    }
}

TEST_F(GamepadTest, NamesThatAreNoButtonsAreSaidAndTheDefaultsHold) {
    StandInEventPad pad(input_, 0, PadModel::Xbox360);
    ASSERT_TRUE(pad.ready());
    EXPECT_EQ(start("[charge]\npad_b = 0\npad_start = KEY_A\n"),
              "charge: pad_b = 0 in the library's configuration is not the kernel's name of a button (BTN_SOUTH, "
              "BTN_EAST, BTN_START, ...): B is BTN_SOUTH\n"
              "charge: pad_start = KEY_A in the library's configuration is not the kernel's name of a button "
              "(BTN_SOUTH, BTN_EAST, BTN_START, ...): START is BTN_START\n");
    ASSERT_TRUE(pad.press(PadControl::South) && pad.press(PadControl::Start));
    EXPECT_EQ(poll(), "") << "said once";
    EXPECT_EQ(pressed(), (std::set<int>{PAD_B, PAD_START}));
}

// No pad: the reader is as it was without one, and says nothing, bad settings or not.
TEST_F(GamepadTest, WithoutAPadNothingChangesAndNothingIsSaid) {
    EXPECT_EQ(start("[charge]\npad_b = x\n"), "");
    key[KEY_F] = 1;
    EXPECT_EQ(poll(), "");
    EXPECT_EQ(reader_->raw, 0u);
    EXPECT_EQ(pressed(), std::set<int>{PAD_B}) << "the keyboard alone";
}

// The pads stand in for the device; the keys are the reader's own, beside them.
TEST_F(GamepadTest, TheKeysStillCountBesideThePad) {
    StandInEventPad pad(input_, 0, PadModel::SwitchPro);
    ASSERT_TRUE(pad.ready());
    start();
    ASSERT_TRUE(pad.press(PadControl::Start));
    key[KEY_F] = 1;
    poll();
    EXPECT_EQ(pressed(), (std::set<int>{PAD_B, PAD_START}));
}

// Until the library's keyboard is installed no pad is looked for: as before, only keys count.
TEST_F(GamepadTest, NotLookedForBeforeTheKeyboard) {
    StandInEventPad pad(input_, 0, PadModel::Xbox360);
    ASSERT_TRUE(pad.ready());
    start("", false);
    ASSERT_TRUE(pad.press(PadControl::South));
    poll();
    EXPECT_EQ(reader_->raw, 0u);
}

// Where the device opens, it alone gives the word, and no pad is looked for.
TEST_F(GamepadTest, ADeviceThatOpensComesFirst) {
    StandInEventPad pad(input_, 0, PadModel::Xbox360);
    ASSERT_TRUE(pad.ready());
    start();
    FifoDevice device;
    ASSERT_TRUE(device.ready());
    GpioPad withDevice(device.path());
    withDevice.setMode(PAD_MODE_COMBINED);
    ASSERT_TRUE(pad.press(PadControl::South) && device.sendWord(BUTTON_STICK_UP));
    withDevice.poll();
    EXPECT_EQ(withDevice.raw, std::uint32_t{BUTTON_STICK_UP});
    EXPECT_FALSE(withDevice.isPressed(PAD_B)) << "the pad's B read beside the device";
    withDevice.poll();
    EXPECT_EQ(withDevice.raw, std::uint32_t{BUTTON_STICK_UP}) << "no new word from the device: the pad's is not taken";
}

// ---- The library's joystick driver, where no event device can be read ----------

class LibraryPadTest : public GamepadTest {
protected:
    // No event device at all: the stand-in's folder hidden too.
    void SetUp() override {
        GamepadTest::SetUp();
        StandInInput::forget();
    }
};

struct ButtonCase {
    const char* name;
    std::vector<int> map; // the kernel's button map of the pad; empty: none
    const char* config;   // the library's configuration
    int button;           // the pad's, held, as the joystick API numbers them
    std::set<int> pressed;
};

std::ostream& operator<<(std::ostream& os, const ButtonCase& c) { return os << c.name; }

const std::vector<int> XBOX = buttonMapOf(PadModel::Xbox360);
const std::vector<int> DUALSENSE = buttonMapOf(PadModel::DualSense);
const std::vector<int> PRO = buttonMapOf(PadModel::SwitchPro);

const ButtonCase BUTTON_CASES[] = {
    {"xbox_first_is_b", XBOX, "", 0, {PAD_B}},
    {"xbox_eighth_is_start", XBOX, "", 7, {PAD_START}},
    {"dualsense_eighth_is_r2_and_nothing", DUALSENSE, "", 7, {}},
    {"dualsense_tenth_is_start", DUALSENSE, "", 9, {PAD_START}},
    {"switch_pro_eighth_is_zl_and_nothing", PRO, "", 7, {}},
    {"switch_pro_eleventh_is_start", PRO, "", 10, {PAD_START}},
    {"chosen_by_name_through_the_map", DUALSENSE, "[charge]\npad_b = BTN_EAST\n", 1, {PAD_B}},
    {"without_a_map_the_first_is_b", {}, "", 0, {PAD_B}},
    {"without_a_map_the_eighth_is_start", {}, "", 7, {PAD_START}},
    {"without_a_map_the_second_is_nothing", {}, "", 1, {}},
};

class LibraryButtonTest : public LibraryPadTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(LibraryButtonTest, FoundByTheKernelsButtonMap) {
    const ButtonCase& c = GetParam();
    StandInPad pad(8, 14, c.map);
    ASSERT_TRUE(pad.ready());
    pad.pointTheShimHere();
    EXPECT_EQ(start(c.config), "");
    ASSERT_GE(num_joysticks, 1) << "the library's driver found no pad";
    ASSERT_TRUE(pad.press(c.button));
    poll();
    EXPECT_EQ(pressed(), c.pressed);
    ASSERT_TRUE(pad.press(c.button, false));
    poll();
    EXPECT_EQ(pressed(), std::set<int>{}) << "let go";
}

INSTANTIATE_TEST_SUITE_P(Pad, LibraryButtonTest, ::testing::ValuesIn(BUTTON_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct StickCase {
    const char* name;
    int xAxis, yAxis;
};

std::ostream& operator<<(std::ostream& os, const StickCase& c) { return os << c.name; }

const StickCase STICKS[] = {{"left_stick", 0, 1}, {"hat", 6, 7}};

class LibraryLeanTest : public LibraryPadTest,
                        public ::testing::WithParamInterface<std::tuple<StickCase, LeanCase>> {};

TEST_P(LibraryLeanTest, GivesTheDevicesContactAndTheModesDirection) {
    const StickCase& stick = std::get<0>(GetParam());
    const LeanCase& c = std::get<1>(GetParam());
    StandInPad pad;
    ASSERT_TRUE(pad.ready());
    pad.pointTheShimHere();
    start();
    ASSERT_TRUE(pad.move(stick.xAxis, c.x * AXIS_END) && pad.move(stick.yAxis, c.y * AXIS_END));
    poll();
    EXPECT_EQ(reader_->raw, c.contact);
    EXPECT_EQ(pressed(), c.pressed);
}

INSTANTIATE_TEST_SUITE_P(Pad, LibraryLeanTest,
                         ::testing::Combine(::testing::ValuesIn(STICKS), ::testing::ValuesIn(LEAN_CASES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The axes between the left stick and the hat are triggers, which rest at one end: they steer
// nothing. The left stick, leaning, wins over the hat.
TEST_F(LibraryPadTest, TheLeftStickWinsAndTheTriggersSteerNothing) {
    StandInPad pad;
    ASSERT_TRUE(pad.ready());
    pad.pointTheShimHere();
    start();
    ASSERT_TRUE(pad.move(2, -AXIS_END) && pad.move(5, -AXIS_END) && pad.move(3, AXIS_END));
    poll();
    EXPECT_EQ(reader_->raw, 0u) << "triggers at rest and the right stick";
    ASSERT_TRUE(pad.move(7, AXIS_END) && pad.move(1, -AXIS_END));
    poll();
    EXPECT_EQ(reader_->raw, std::uint32_t{BUTTON_STICK_UP}) << "the left stick up, the hat down";
    ASSERT_TRUE(pad.move(1, 0));
    poll();
    EXPECT_EQ(reader_->raw, std::uint32_t{BUTTON_STICK_DOWN}) << "the left stick centred again";
}

// Where an event device can be read, the library's joystick driver is not installed: its pad, read
// through the event device too, is not read twice by index.
TEST_F(GamepadTest, TheLibrarysDriverOnlyWhereNoEventDeviceCanBeRead) {
    StandInEventPad keyboard(input_, 0, PadModel::Keyboard);
    StandInPad pad;
    ASSERT_TRUE(keyboard.ready() && pad.ready());
    pad.pointTheShimHere();
    start();
    EXPECT_EQ(num_joysticks, 0) << "the library's joystick driver found the pad";
    ASSERT_TRUE(pad.press(0));
    poll();
    EXPECT_EQ(pressed(), std::set<int>{});
}

} // namespace
