// How a counted program names its screen to the counting plugin (count_plugin.c), which costs
// the screen's loads and stores as the handheld's uncached framebuffer: it writes the screen to no
// file. The kernel refuses the call; the plugin reads its arguments. Plain C++98.
#ifndef CHARGE_COUNT_SCREEN_H
#define CHARGE_COUNT_SCREEN_H

#include <unistd.h>

inline void nameTheScreen(const void* start, unsigned long bytes) {
    if (write(-1, start, bytes) < 0) {
        // refused, as meant
    }
}

#endif
