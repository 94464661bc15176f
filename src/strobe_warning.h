// A light that changes more than three times a second flashes past the general and red flash
// threshold of WCAG 2.3.1 (Three Flashes or Below Threshold), which can bring on seizures in
// photosensitive players. Built only for a desktop.
#ifndef CHARGE_STROBE_WARNING_H
#define CHARGE_STROBE_WARNING_H

#include <stddef.h>

// WCAG 2.3.1's most flashes in any one second, and the shortest interval whose light keeps to it.
enum {
    MOST_FLASHES_A_SECOND = 3,
    SHORTEST_CALM_INTERVAL_MS = (1000 + MOST_FLASHES_A_SECOND - 1) / MOST_FLASHES_A_SECOND
};

// The line warning of the light at INTERVAL_MS into LINE; false, and nothing written, when the
// light keeps to the threshold.
bool strobeWarning(int intervalMs, char* line, size_t size);

#endif
