// Saves the library's key array and gives it back on destruction, so no test leaks a held key.
#ifndef CHARGE_TEST_KEYBOARD_GUARD_H
#define CHARGE_TEST_KEYBOARD_GUARD_H

#include <allegro.h>

#include <cstring>

class KeyboardGuard {
public:
    KeyboardGuard() {
        std::memcpy(saved_, const_cast<char*>(key), KEY_MAX);
        release();
    }
    ~KeyboardGuard() { std::memcpy(const_cast<char*>(key), saved_, KEY_MAX); }
    KeyboardGuard(const KeyboardGuard&) = delete;
    KeyboardGuard& operator=(const KeyboardGuard&) = delete;

    static void release() { std::memset(const_cast<char*>(key), 0, KEY_MAX); }
    static void holdAll() { std::memset(const_cast<char*>(key), 1, KEY_MAX); }

private:
    char saved_[KEY_MAX];
};

#endif
