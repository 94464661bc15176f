// Where the frame's parts stand on the 320 x 240 screen; apart from the drawing, so that the tests
// read the screen at the same places without the library.
#ifndef CHARGE_LAYOUT_H
#define CHARGE_LAYOUT_H

enum Layout {
    SCREEN_WIDTH = 320,
    SCREEN_HEIGHT = 240,
    LIGHT_X = 208,
    LIGHT_Y = 176,
    HINT_CENTRE_X = 224,
    HINT_TOP_Y = 166,
    COUNTER_X = 5,
    COUNTER_Y = 5
};

#endif
