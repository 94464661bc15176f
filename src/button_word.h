/* The button word: what one read of the handheld's /dev/GPIO gives, 32 bits in the CPU's order, a
 * bit a button, set while it is held (the kernel's mmsp2-key driver, the F100's build). Written
 * once here for the game's reader (gpio_pad.cpp), the tests and the emulated board's buttons
 * (tools/handheld/emulator/board/gp2x-buttons.c, built into QEMU): C and C++98, no include. */
#ifndef CHARGE_BUTTON_WORD_H
#define CHARGE_BUTTON_WORD_H

enum ButtonWordBit {
    BUTTON_STICK_UP = 1 << 0,
    BUTTON_STICK_UP_LEFT = 1 << 1,
    BUTTON_STICK_LEFT = 1 << 2,
    BUTTON_STICK_DOWN_LEFT = 1 << 3,
    BUTTON_STICK_DOWN = 1 << 4,
    BUTTON_STICK_DOWN_RIGHT = 1 << 5,
    BUTTON_STICK_RIGHT = 1 << 6,
    BUTTON_STICK_UP_RIGHT = 1 << 7,
    BUTTON_START = 1 << 8,
    BUTTON_SELECT = 1 << 9,
    BUTTON_L = 1 << 10,
    BUTTON_R = 1 << 11,
    BUTTON_A = 1 << 12,
    BUTTON_B = 1 << 13,
    BUTTON_X = 1 << 14,
    BUTTON_Y = 1 << 15,
    BUTTON_VOLUME_UP = 1 << 16,
    BUTTON_VOLUME_DOWN = 1 << 17,
    /* Pressing the stick in; the driver reports it, the game reads nothing there. */
    BUTTON_STICK_PUSH = 1 << 18
};

/* How many bits from bit 0 name a button. */
enum { BUTTON_WORD_BITS = 19 };

#endif
