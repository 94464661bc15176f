// The display going away under the game, as a player's session loses it: the X server killed, or
// ended as a session's end ends it, at a moment of the game's own. Every time, and at the scales
// whose presents differ, the game says so in one line and ends with status 1, no core.
#include "driver.h"
#include "screen_places.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

constexpr int RUNS = 50;
// Runs side by side: each has its own X server and game, so the whole stays within seconds.
constexpr int AT_ONCE = 6;

struct Outcome {
    std::string failure; // empty: as it should be
};

// One run: a private X server, the game at SCALE, the server ended by SIGNAL after DELAY of play.
Outcome lose(int scale, int signalNumber, milliseconds delay) {
    VirtualDisplay display("1024x768x24", false);
    if (!display.ready()) {
        return {"Xvfb did not start"};
    }
    TempDir home;
    std::ofstream(home.path() + "/.asoundrc") << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
    std::ofstream(home.path() + "/.allegrorc") << "[charge]\nwindow_scale = " << scale << "\n";
    Charge game({"1000"}, CHARGE_SOURCE_DIR, true, {"env", "DISPLAY=" + display.name(), "HOME=" + home.path()});
    {
        // Closed before the server goes: a reader of its own would lose it too.
        ScreenReader screen(display.name().c_str());
        screen.readAtScale(scale);
        if (!screen.ready() ||
            !eventually([&] { return screen.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); }, milliseconds(10000))) {
            return {"no frame shown; " + game.stderrText()};
        }
    }
    std::this_thread::sleep_for(delay);
    display.end(signalNumber);
    const std::optional<int> status = game.waitForExit(milliseconds(10000));
    if (!status) {
        return {"still running 10 s after its display went"};
    }
    std::ostringstream what;
    if (WIFSIGNALED(*status)) {
        what << "killed by signal " << WTERMSIG(*status) << (WCOREDUMP(*status) ? ", core dumped" : "");
    } else if (WEXITSTATUS(*status) != 1) {
        what << "status " << WEXITSTATUS(*status);
    }
    const std::string said = game.stderrText();
    const std::string line = "charge: the X display " + display.name() +
                             " has gone away (its server ended or the session closed): the game ends\n";
    if (said != line) {
        what << (what.str().empty() ? "" : "; ") << "said: " << said;
    }
    return {what.str()};
}

class DisplayLossTest : public ::testing::TestWithParam<int> {};

TEST_P(DisplayLossTest, OneLineAndStatusOneEveryTime) {
    const int scale = GetParam();
    std::atomic<int> next{0};
    std::mutex lock;
    std::vector<std::string> failures;
    auto worker = [&] {
        for (int run; (run = next++) < RUNS;) {
            // A moment of its own for each run, the same in every test run; kill and a session's end
            // in turn.
            std::mt19937 moment(static_cast<unsigned>(run * 7919 + scale));
            const milliseconds delay(std::uniform_int_distribution<int>(0, 150)(moment));
            const int signalNumber = run % 2 ? SIGTERM : SIGKILL;
            const Outcome outcome = lose(scale, signalNumber, delay);
            if (!outcome.failure.empty()) {
                std::lock_guard<std::mutex> hold(lock);
                failures.push_back("run " + std::to_string(run) + " (" + (run % 2 ? "SIGTERM" : "SIGKILL") + " after " +
                                   std::to_string(delay.count()) + " ms): " + outcome.failure);
            }
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < AT_ONCE; ++i) {
        workers.emplace_back(worker);
    }
    for (std::thread& w : workers) {
        w.join();
    }
    std::printf("report: display lost at scale %d: %d of %d runs one line and status 1\n", scale,
                RUNS - static_cast<int>(failures.size()), RUNS);
    for (const std::string& f : failures) {
        ADD_FAILURE() << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Scale, DisplayLossTest, ::testing::Values(1, 3),
                         [](const auto& info) { return "At" + std::to_string(info.param); });

} // namespace
