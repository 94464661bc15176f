// Frame pacing the usual Allegro way: a timer counts slots, the loop rests until one has come.
#include "pacing.h"

#include <allegro.h>

#include <cstring>

#include "thread_shared.h"

namespace {

const char SECTION[] = "charge";
const char SETTING[] = "frames_per_second";

// Slots that have come and not yet been taken; the first frame's slot is now.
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

int configuredFramesPerSecond() { return framesPerSecondFrom(get_config_string(SECTION, SETTING, NULL)); }

FramePacer::FramePacer(int framesPerSecond) : paced_(framesPerSecond > 0) {
    if (paced_) {
        g_slots = 1;
        install_int_ex(countSlot, BPS_TO_TIMER(framesPerSecond));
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
    while (g_slots == 0) {
        rest(1);
    }
    g_slots = 0;
}
