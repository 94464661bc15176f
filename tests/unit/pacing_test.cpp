// Frame pacing on the real library's timer: the setting's values, the pace kept, stalls not made up.
#include "pacing.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

struct SettingCase {
    const char* name;
    const char* text; // nullptr: absent
    int framesPerSecond;
};

std::ostream& operator<<(std::ostream& os, const SettingCase& c) { return os << c.name; }

const SettingCase SETTING_CASES[] = {
    {"absent", nullptr, 0},
    {"empty", "", 0},
    {"zero", "0", 0},
    {"one", "1", 1},
    {"hundred", "100", 100},
    {"spaces_around", "  120\t", 120},
    {"leading_zeros", "0060", 60},
    {"largest", "1000", 1000},
    {"just_too_large", "1001", 0},
    {"absurdly_large", "99999999999999999999", 0},
    {"negative", "-100", 0},
    {"plus_sign", "+100", 0},
    {"not_a_number", "fast", 0},
    {"number_then_text", "100fps", 0},
    {"fraction", "59.94", 0},
    {"exponent", "1e2", 0},
};

class SettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SettingTest, BadValuesMeanUnpaced) {
    EXPECT_EQ(framesPerSecondFrom(GetParam().text), GetParam().framesPerSecond);
}

INSTANTIATE_TEST_SUITE_P(FramesPerSecond, SettingTest, ::testing::ValuesIn(SETTING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The library with its timer, as the game has it.
class PacerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = std::make_unique<VirtualDisplay>();
        started_ = display_->ready() && allegro_init() == 0 && install_timer() == 0;
    }
    static void TearDownTestSuite() {
        allegro_exit();
        display_.reset();
    }
    void SetUp() override { ASSERT_TRUE(started_) << "the library did not start: " << allegro_error; }

    // Milliseconds that N waits for a slot take.
    static double waits(FramePacer& pacer, int n) {
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            pacer.waitForSlot();
        }
        return Ms(Clock::now() - start).count();
    }

    static std::unique_ptr<VirtualDisplay> display_;
    static bool started_;
};

std::unique_ptr<VirtualDisplay> PacerTest::display_;
bool PacerTest::started_ = false;

TEST_F(PacerTest, TheSettingIsReadFromTheLibrarysConfiguration) {
    const char text[] = "[charge]\nframes_per_second = 150\n";
    set_config_data(text, sizeof text - 1);
    EXPECT_EQ(configuredFramesPerSecond(), 150);
    const char other[] = "[graphics]\ngfx_card = XWIN\n";
    set_config_data(other, sizeof other - 1);
    EXPECT_EQ(configuredFramesPerSecond(), builtFramesPerSecond()) << "without the setting, the build's pace";
    const char unpaced[] = "[charge]\nframes_per_second = 0\n";
    set_config_data(unpaced, sizeof unpaced - 1);
    EXPECT_EQ(configuredFramesPerSecond(), 0);
}

TEST_F(PacerTest, HundredFramesASecond) {
    FramePacer pacer(100);
    pacer.waitForSlot(); // the first frame's slot is now
    const double ms = waits(pacer, 100);
    EXPECT_NEAR(ms, 1000, 100) << "100 frames at 100 a second";
}

TEST_F(PacerTest, UnpacedNeverWaits) {
    FramePacer pacer(0);
    EXPECT_LT(waits(pacer, 100000), 50);
}

TEST_F(PacerTest, AStallIsNotMadeUp) {
    FramePacer pacer(100);
    pacer.waitForSlot();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // twenty slots missed
    // Made up for, the twenty slots would let the next frames start at once.
    EXPECT_GT(waits(pacer, 7), 40) << "the frames after a stall keep the pace, with no catching up";
}

// The library has room for 16 timer handlers: once they are all taken, the pacer's cannot start.
template <int N>
void idleHandler() {}

template <int... N>
std::vector<void (*)()> idleHandlers(std::integer_sequence<int, N...>) {
    return {idleHandler<N>...};
}

TEST_F(PacerTest, WithoutATimerSaysSoOnceAndPlaysUnpaced) {
    std::vector<void (*)()> installed;
    for (void (*handler)() : idleHandlers(std::make_integer_sequence<int, 32>())) {
        if (install_int_ex(handler, BPS_TO_TIMER(1)) != 0) {
            break;
        }
        installed.push_back(handler);
    }
    ASSERT_LT(installed.size(), 32u) << "the library took every handler: no way to fail the pacer's";
    testing::internal::CaptureStderr();
    double ms = 0;
    {
        FramePacer pacer(100);
        ms = waits(pacer, 1000);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    for (void (*handler)() : installed) {
        remove_int(handler);
    }
    EXPECT_LT(ms, 500) << "1000 frames at 100 a second would take 10 s; stuck, the loop never ends";
    EXPECT_EQ(said, "charge: cannot pace the game at 100 frames a second (the library's timer did not start): "
                    "playing unpaced\n");
}

} // namespace
