// GpioPad: the handheld's buttons from its GPIO device, with keyboard equivalents.
#ifndef CHARGE_GPIO_PAD_H
#define CHARGE_GPIO_PAD_H

#include <stdint.h>

enum PadButton {
    PAD_UP = 0,
    PAD_DOWN = 1,
    PAD_LEFT = 2,
    PAD_RIGHT = 3,
    PAD_UP_LEFT = 4,
    PAD_UP_RIGHT = 5,
    PAD_DOWN_LEFT = 6,
    PAD_DOWN_RIGHT = 7,
    PAD_UP_AND_UP_LEFT = 8,
    PAD_LEFT_AND_UP_LEFT = 9,
    PAD_UP_AND_UP_RIGHT = 10,
    PAD_RIGHT_AND_UP_RIGHT = 11,
    PAD_DOWN_AND_DOWN_LEFT = 12,
    PAD_LEFT_AND_DOWN_LEFT = 13,
    PAD_DOWN_AND_DOWN_RIGHT = 14,
    PAD_RIGHT_AND_DOWN_RIGHT = 15,
    PAD_VOL_UP = 16,
    PAD_VOL_DOWN = 17,
    PAD_START = 18,
    PAD_SELECT = 19,
    PAD_Y = 20,
    PAD_B = 21,
    PAD_X = 22,
    PAD_A = 23,
    PAD_L = 24,
    PAD_R = 25,
    PAD_BUTTON_COUNT = 26
};

// The only query mode with a meaning; the game always selects it.
static const uint8_t PAD_MODE_COMBINED = 5;

class GpioPad {
public:
    explicit GpioPad(const char* devicePath = "/dev/GPIO");
    ~GpioPad();

    void setMode(uint8_t newMode);
    void poll();
    void decode();
    bool isPressed(int index) const;

    int32_t fd;
    uint32_t raw;
    int32_t mode;
    bool buttons[PAD_BUTTON_COUNT];

private:
    // Owns the device handle: never copied.
    GpioPad(const GpioPad&);
    GpioPad& operator=(const GpioPad&);
};

#endif
