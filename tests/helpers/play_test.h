// The game end to end under a private Xvfb, with a HOME whose sound goes nowhere: the fixture the
// end-to-end tests share.
#ifndef CHARGE_TEST_PLAY_TEST_H
#define CHARGE_TEST_PLAY_TEST_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>

#include "driver.h"
#include "screen_places.h"

class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_.ready()) << "Xvfb did not start";
        ASSERT_TRUE(screen_.ready());
        // Without a window manager the key focus follows the pointer.
        ASSERT_TRUE(xdotool("mousemove 160 120"));
    }

    void expectEscapeEndsWithZero(Charge& game) {
        ASSERT_TRUE(tap("Escape"));
        const std::optional<int> status = game.waitForExit(std::chrono::milliseconds(5000));
        ASSERT_TRUE(status.has_value()) << "still running after ESC";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0) << game.stderrText();
    }

    // The game is up once its first lamp shows.
    void waitForTheFirstFrame(Charge& game) {
        ASSERT_TRUE(eventually([&] { return screen_.isGreen(FIRST_LAMP_X, FIRST_LAMP_Y); },
                               std::chrono::milliseconds(10000)))
            << "no frame shown; " << game.stderrText();
    }

    VirtualDisplay display_;
    NullSoundHome home_;
    ScreenReader screen_{};
};

#endif
