// Frame pacing the usual Allegro way: a timer counts slots, the loop rests until one has come.
#include "pacing.h"

#include <allegro.h>

#include <cstdio>
#include <cstring>

#include "build_options.h"
#include "thread_shared.h"

namespace {

const char SECTION[] = "charge";
const char SETTING[] = "frames_per_second";

// Slots the library's timer has counted since the pacer began. Only the timer writes it, so a slot
// that comes while the loop is taking one is still counted; the loop keeps what it took itself.
SharedCount g_slots(0);

void countSlot() { ++g_slots; }

// At most this many digits once leading zeros are gone.
enum { MAX_DIGITS = 4 };

} // namespace

int framesPerSecondFrom(const char* text) {
    if (!text) {
        return 0;
    }
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    while (*text == '0' && text[1] != '\0') {
        ++text;
    }
    const size_t digits = std::strspn(text, "0123456789");
    if (digits == 0 || digits > MAX_DIGITS || text[digits + std::strspn(text + digits, " \t")] != '\0') {
        return 0;
    }
    int value = 0;
    for (size_t i = 0; i < digits; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value <= MAX_FRAMES_PER_SECOND ? value : 0;
}

int configuredFramesPerSecond() {
    const char* asked = get_config_string(SECTION, SETTING, NULL);
    return asked ? framesPerSecondFrom(asked) : builtFramesPerSecond();
}

int builtFramesPerSecond() { return CHARGE_BUILD_FRAMES_PER_SECOND; }

FramePacer::FramePacer(int framesPerSecond) : paced_(framesPerSecond > 0), taken_(-1) {
    if (!paced_) {
        return;
    }
    // No timer counts yet: the first frame's slot is now.
    g_slots = 0;
    if (install_int_ex(countSlot, BPS_TO_TIMER(framesPerSecond)) != 0) {
        paced_ = false;
        std::fprintf(stderr, "charge: cannot pace the game at %d frames a second (the library's timer did not "
                     "start): playing unpaced\n", framesPerSecond);
    }
}

FramePacer::~FramePacer() {
    if (paced_) {
        remove_int(countSlot);
    }
}

void FramePacer::waitForSlot() {
    if (!paced_) {
        return;
    }
    int counted = g_slots;
    while (counted == taken_) {
        rest(1);
        counted = g_slots;
    }
    // Every slot that has come is taken at once: slots missed in a stall are not made up.
    taken_ = counted;
}
