// Soak: the real binary, unpaced, for minutes with the light changing every 20 ms while F is held and
// released on a fixed rhythm. It must end cleanly on ESC, with no sanitizer report, and the plain
// build with no memory growth.
#include "driver.h"
#include "screen_places.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Resident size of a process in KiB, from /proc; 0 when it cannot be read.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string field;
    while (status >> field) {
        if (field == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

seconds soakLength() {
    const char* text = std::getenv("CHARGE_SOAK_SECONDS");
    return seconds(text ? std::atol(text) : 180);
}

// Growth allowed once warm: the heap's and the X connection's slack, far below a leak of
// one allocation per toggle or per frame over thousands of them.
constexpr long GROWTH_BOUND_KIB = 1024;

TEST(Soak, ThousandsOfTogglesHoldSteady) {
    VirtualDisplay display;
    NullSoundHome home;
    ScreenReader screen;
    ASSERT_TRUE(display.ready() && screen.ready());
    ASSERT_TRUE(xdotool("mousemove 160 120"));

    GameCopy unpaced(UNPACED); // as many frames as the machine can draw
    Charge game({"20"}, CHARGE_SOURCE_DIR, true, {}, unpaced.binary());
    ASSERT_TRUE(eventually([&] { return screen.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); }, milliseconds(20000)))
        << game.stderrText();
    std::this_thread::sleep_for(seconds(5)); // warm: every voice and cache in use
    const long warmKiB = residentKiB(game.pid());
    ASSERT_GT(warmKiB, 0);

    long peakKiB = warmKiB;
    int rounds = 0;
    const auto end = std::chrono::steady_clock::now() + soakLength();
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(xdotool("keydown f"));
        std::this_thread::sleep_for(milliseconds(300));
        ASSERT_TRUE(xdotool("keyup f"));
        std::this_thread::sleep_for(milliseconds(200));
        peakKiB = std::max(peakKiB, residentKiB(game.pid()));
        ++rounds;
    }
    const long endKiB = residentKiB(game.pid());

    ASSERT_TRUE(tap("Escape"));
    const std::optional<int> status = game.waitForExit(milliseconds(20000));
    ASSERT_TRUE(status.has_value()) << "still running after ESC";
    ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << game.stderrText();

    const std::string err = game.stderrText();
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
        EXPECT_EQ(err.find(report), std::string::npos) << err;
    }
#ifndef CHARGE_SANITIZED
    // The sanitized build keeps freed memory in quarantine (up to 256 MiB), so only the plain one
    // is held to the bound; the sanitized one is held to no report.
    EXPECT_LT(endKiB - warmKiB, GROWTH_BOUND_KIB) << "warm " << warmKiB << " KiB, peak " << peakKiB;
    const char* build = "plain";
#else
    const char* build = "sanitized";
#endif
    std::printf("report: soak, %s build, %lld s: %d rounds of F; resident %ld KiB warm, %ld KiB at the end "
                "(growth %ld KiB), %ld KiB at the peak\n",
                build, static_cast<long long>(soakLength().count()), rounds, warmKiB, endKiB, endKiB - warmKiB, peakKiB);
}

} // namespace
