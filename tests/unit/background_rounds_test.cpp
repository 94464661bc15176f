// The library's background thread as the game starts it on X: its handlers in rounds of 10 ms, its
// thread asleep between them, and the X connection read without a round trip when nothing came.
#include "background_rounds.h"
#include "platform.h"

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

void countRound(int) { ++g_rounds; }

// The voluntary context switches of all this process's threads: each time one went to sleep.
long sleepsOfAllThreads() {
    long sum = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* task = tasks ? readdir(tasks) : nullptr) {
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
    const int expected = 1000 / BACKGROUND_ROUND_MS;
    EXPECT_GE(rounds, expected * 9 / 10) << "rounds in a second";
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

} // namespace
