// Quitting: how long ESC and the window's close button take to close the window and to end the
// process, with the machine idle and with every core kept busy. It loads every core, so it runs
// alone (RUN_SERIAL).
#include "play_test.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// As many busy processes as the machine has cores, for as long as it lives.
class BusyCores {
public:
    BusyCores() {
        const unsigned cores = std::thread::hardware_concurrency();
        for (unsigned i = 0; i < (cores ? cores : 1); ++i) {
            const pid_t parent = getpid();
            const pid_t pid = fork();
            if (pid == 0) {
                // Whatever ends the test ends this too.
                if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
                    _exit(0);
                }
                for (volatile unsigned long spin = 0;; ++spin) {
                }
            }
            if (pid > 0) {
                children_.push_back(pid);
            }
        }
    }
    ~BusyCores() {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    std::size_t count() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

struct QuitCase {
    const char* name;
    bool closeButton; // else ESC
    bool loaded;
};

std::ostream& operator<<(std::ostream& os, const QuitCase& c) { return os << c.name; }

const QuitCase QUIT_CASES[] = {
    {"EscapeIdle", false, false},
    {"EscapeWithEveryCoreBusy", false, true},
    {"CloseButtonIdle", true, false},
    {"CloseButtonWithEveryCoreBusy", true, true},
};

class QuitTest : public PlayTest, public ::testing::WithParamInterface<QuitCase> {};

// A generous bound: the game's own part ends within 300 ms under this load (docs/behaviour.md).
TEST_P(QuitTest, EndsWithinTwoSeconds) {
    const QuitCase& c = GetParam();
    Charge game({"1000"}, CHARGE_SOURCE_DIR);
    waitForTheFirstFrame(game);
    std::optional<BusyCores> busy;
    if (c.loaded) {
        busy.emplace();
        std::this_thread::sleep_for(milliseconds(500));
    }
    const auto asked = Clock::now();
    if (c.closeButton) {
        ASSERT_EQ(screen_.askWindowsToClose(), 1);
    } else {
        ASSERT_TRUE(screen_.sendKey("Escape", true));
    }
    std::optional<Clock::time_point> windowGone, ended;
    std::optional<int> status;
    while (!ended && Clock::now() - asked < std::chrono::seconds(10)) {
        if (!windowGone && screen_.topLevelWindows().empty()) {
            windowGone = Clock::now();
        }
        if ((status = game.endedNow())) {
            ended = Clock::now();
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    const std::string load = busy ? std::to_string(busy->count()) + " busy processes" : "idle";
    busy.reset();
    screen_.sendKey("Escape", false);
    ASSERT_TRUE(ended) << "still running 10 s after it was asked to quit";
    auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - asked).count(); };
    std::printf("report: %s, %s: the window gone after %.0f ms, the process ended after %.0f ms\n",
                c.closeButton ? "the close button" : "ESC", load.c_str(), ms(windowGone.value_or(*ended)), ms(*ended));
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << game.stderrText();
    EXPECT_LT(ms(*ended), 2000) << "ms from asking to the process's end";
}

INSTANTIATE_TEST_SUITE_P(Quit, QuitTest, ::testing::ValuesIn(QUIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
