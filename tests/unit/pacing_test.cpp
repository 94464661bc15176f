// Frame pacing on the machine's clock: the setting read, every pace kept, one sleep a slot, stalls
// not made up.
#include "pacing.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// The library with its timer, as the game has it.
class PacerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = std::make_unique<VirtualDisplay>();
        // No file of the player's: the settings are the test's own.
        home_ = std::make_unique<NullSoundHome>();
        started_ = display_->ready() && allegro_init() == 0 && install_timer() == 0;
    }
    static void TearDownTestSuite() {
        allegro_exit();
        home_.reset();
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
    static std::unique_ptr<NullSoundHome> home_;
    static bool started_;
};

std::unique_ptr<VirtualDisplay> PacerTest::display_;
std::unique_ptr<NullSoundHome> PacerTest::home_;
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

// A bad value is said, and the build's pace holds (settings_test.cpp has every kind of bad value).
TEST_F(PacerTest, ABadSettingIsSaidAndTheBuildsPaceHolds) {
    const char bad[] = "[charge]\nframes_per_second = 60fps\n";
    set_config_data(bad, sizeof bad - 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(configuredFramesPerSecond(), builtFramesPerSecond());
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string instead = builtFramesPerSecond() > 0
                                    ? "playing at the build's " + std::to_string(builtFramesPerSecond()) + " frames a second"
                                    : std::string("playing unpaced, as the build does");
    EXPECT_EQ(said, "charge: frames_per_second = 60fps in the library's configuration is not a whole number from 0 to "
                    "1000: " + instead + "\n");
}

// Every pace the setting allows, to 2 %, over a second or three slots, whichever is longer: a sleep
// wakes late, so at high paces slots come in twos.
TEST_F(PacerTest, EveryPaceHoldsWithinTwoPercent) {
    for (int pace : {1, 10, 60, 101, 250, 500, 750, 1000}) {
        const int frames = std::max(3, pace);
        FramePacer pacer(pace);
        pacer.waitForSlot();
        const double ms = waits(pacer, frames);
        const double measured = frames * 1000.0 / ms;
        std::printf("report: pacer at %d: %.1f frames a second\n", pace, measured);
        EXPECT_NEAR(measured, pace, pace * 0.02) << "frames a second asked for " << pace;
    }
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
    // Made up for, the twenty slots would let the next frames start at once. Those of the last
    // 20 ms are still played at once, and then the pace holds: 9 waits of 10 ms at least.
    EXPECT_GT(waits(pacer, 12), 80) << "the frames after a stall keep the pace, with no catching up";
}

// The loop sleeps once a frame, until its slot is due: its thread gives up the processor once a slot,
// not once a millisecond of rest (the library's rest(1) in a loop, a dozen times a frame at 78).
TEST_F(PacerTest, SleepsOnceASlot) {
#ifdef CHARGE_EMULATED
    GTEST_SKIP() << "under qemu-arm the emulator's threads sleep for the game's: counted in the native build";
#endif
    for (int pace : {78, 250}) {
        FramePacer pacer(pace);
        pacer.waitForSlot();
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const int slots = pace / 2;
        waits(pacer, slots);
        getrusage(RUSAGE_THREAD, &after);
        const long sleeps = after.ru_nvcsw - before.ru_nvcsw;
        std::printf("report: pacer at %d: %.2f sleeps a slot\n", pace, static_cast<double>(sleeps) / slots);
        EXPECT_LE(sleeps, slots + slots / 10 + 2) << "times the loop's thread slept in " << slots << " slots at " << pace;
    }
}

} // namespace
