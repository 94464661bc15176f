// The light changes once an interval, red to green or back: each change is a flash.
#include "strobe_warning.h"

#include <cstdio>

bool strobeWarning(int intervalMs, char* line, size_t size) {
    if (intervalMs <= 0 || intervalMs >= SHORTEST_CALM_INTERVAL_MS) {
        return false;
    }
    // To four figures: 3.003 at 333 ms is more than 3.
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.4g", 1000.0 / intervalMs);
    std::snprintf(line, size,
                  "charge: warning: at %d ms the light flashes red and green %s times a second, more than the %d a "
                  "second of WCAG 2.3.1, which can bring on seizures; %d ms or more keeps within it\n",
                  intervalMs, rate, MOST_FLASHES_A_SECOND, SHORTEST_CALM_INTERVAL_MS);
    return true;
}
