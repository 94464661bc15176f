// The library's background thread as the game starts it on X: its handlers in rounds of 10 ms, its
// thread asleep between them, and the X connection read without a round trip when nothing came.
#include "background_rounds.h"
#include "pacing.h"
#include "platform.h"
#include "timer_thread.h"

#include <gtest/gtest.h>
// The library's background manager, without Xlib's names, which clash with GoogleTest's.
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "test_env.h"

namespace {

using std::chrono::milliseconds;

std::atomic<int> g_rounds{0};
std::atomic<int> g_ticks{0};

void countRound(int) { ++g_rounds; }
void countTick() { ++g_ticks; }

// The voluntary context switches of all this process's threads: each time one went to sleep.
long sleepsOfAllThreads() {
    long sum = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* task = tasks ? readdir(tasks) : nullptr) {
        if (task->d_name[0] == '.') {
            continue;
        }
        std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                sum += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    if (tasks) {
        closedir(tasks);
    }
    return sum;
}

// The library started as the game starts it, in a window on a private X server.
class BackgroundRoundsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = std::make_unique<VirtualDisplay>("640x480x24"); }
    static void TearDownTestSuite() { display_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(display_->ready()) << "Xvfb did not start";
        ASSERT_TRUE(startLibrary());
        set_color_depth(16);
        ASSERT_EQ(set_gfx_mode(GFX_XWINDOWS, 320, 240, 0, 0), 0) << allegro_error;
        // The window mapped and shown: what comes now is the idle game's.
        std::this_thread::sleep_for(milliseconds(300));
    }
    void TearDown() override { allegro_exit(); }

    static std::unique_ptr<VirtualDisplay> display_;
    NullSoundHome home_;
};

std::unique_ptr<VirtualDisplay> BackgroundRoundsTest::display_;

TEST_F(BackgroundRoundsTest, HandlersRunOnceARound) {
    ASSERT_EQ(_unix_bg_man->register_func(countRound), 0);
    g_rounds = 0;
    std::this_thread::sleep_for(milliseconds(1000));
    const int rounds = g_rounds;
    _unix_bg_man->unregister_func(countRound);
    // A busy machine may hold the thread up for rounds at a time: not many more than one a round,
    // and a good share of them.
    const int expected = 1000 / BACKGROUND_ROUND_MS;
    EXPECT_GE(rounds, expected / 2) << "rounds in a second";
    EXPECT_LE(rounds, expected + 2) << "rounds in a second";
}

// While the library holds its handlers off, none runs; then they go on.
TEST_F(BackgroundRoundsTest, HeldOffWhileTheLibraryDisablesThem) {
    ASSERT_EQ(_unix_bg_man->register_func(countRound), 0);
    _unix_bg_man->disable_interrupts();
    std::this_thread::sleep_for(milliseconds(20)); // a round begun before stays begun
    g_rounds = 0;
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(g_rounds, 0) << "handlers ran while disabled";
    _unix_bg_man->enable_interrupts();
    EXPECT_TRUE(eventually([] { return g_rounds > 0; }, milliseconds(1000))) << "not run again once enabled";
    _unix_bg_man->unregister_func(countRound);
}

// Idle, with its window open, the library's threads sleep about once a round: the library's own
// thread woke every millisecond, and waited for the X server's answer to a round trip every round.
TEST_F(BackgroundRoundsTest, TheIdleLibrarySleepsAboutOnceARound) {
    const long before = sleepsOfAllThreads();
    std::this_thread::sleep_for(milliseconds(1000));
    const long sleeps = sleepsOfAllThreads() - before;
    const int rounds = 1000 / BACKGROUND_ROUND_MS;
    std::printf("report: the idle library's threads slept %ld times in a second (%d rounds)\n", sleeps, rounds);
    EXPECT_LE(sleeps, rounds * 3 / 2) << "sleeps of all threads in a second";
}

// While the frame loop runs, it runs the rounds between its frames, and the thread sleeps through,
// waking only when the loop has left them for a while: the loop's one sleep a frame is then nearly
// all the process's.
TEST_F(BackgroundRoundsTest, WhileTheLoopRunsTheRoundsTheThreadSleepsThrough) {
    ASSERT_EQ(_unix_bg_man->register_func(countRound), 0);
    const int pace = 100;
    long sleeps = 0;
    {
        FramePacer pacer(pace);
        pacer.waitForSlot();
        g_rounds = 0;
        const long before = sleepsOfAllThreads();
        for (int i = 0; i < pace; ++i) {
            pacer.waitForSlot();
        }
        sleeps = sleepsOfAllThreads() - before;
    }
    const int rounds = g_rounds;
    _unix_bg_man->unregister_func(countRound);
    std::printf("report: the loop at %d frames a second ran %d rounds in a second; all threads slept %ld times\n", pace,
                rounds, sleeps);
    EXPECT_GE(rounds, 1000 / BACKGROUND_ROUND_MS / 2) << "rounds run in a second";
    EXPECT_LE(sleeps, pace + 1000 / UNATTENDED_MS + 15) << "sleeps of all threads in a second of frames";
}

// The timer thread sleeps until its timer is due: a timer of 100 ms wakes it ten times a second, where
// the library's own woke every 27 ms; and a timer installed while it sleeps its longest, which the
// frame loop sees, comes due on time, not when the thread would have woken by itself.
TEST_F(BackgroundRoundsTest, TheTimerThreadSleepsUntilItsTimerIsDue) {
    const int pace = 20;
    FramePacer pacer(pace);
    pacer.waitForSlot();
    // No timer: the thread now sleeps its longest.
    std::this_thread::sleep_for(milliseconds(20));
    g_ticks = 0;
    ASSERT_EQ(install_int_ex(countTick, MSEC_TO_TIMER(100)), 0);
    const auto installed = std::chrono::steady_clock::now();
    const long before = sleepsOfAllThreads();
    std::chrono::steady_clock::time_point first{};
    for (int i = 0; i < pace; ++i) {
        pacer.waitForSlot();
        if (g_ticks > 0 && first == std::chrono::steady_clock::time_point{}) {
            first = std::chrono::steady_clock::now();
        }
    }
    const long sleeps = sleepsOfAllThreads() - before;
    const int ticks = g_ticks;
    remove_int(countTick);
    std::printf("report: a 100 ms timer and the loop at %d frames a second: %d ticks, all threads slept %ld times in "
                "a second\n", pace, ticks, sleeps);
    EXPECT_GE(ticks, 8);
    EXPECT_LE(ticks, 11);
    const double firstMs = std::chrono::duration<double, std::milli>(first - installed).count();
    EXPECT_LT(firstMs, 100 + 1000 / pace + 40) << "the first tick, seen by the next frame after it";
    EXPECT_LE(sleeps, pace + 1000 / UNATTENDED_MS + 10 + 10) << "sleeps of all threads in a second";
}

} // namespace
