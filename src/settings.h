// The player's own settings, in the library's configuration file (allegro.cfg beside the game, else
// ~/allegro.cfg or ~/.allegrorc): which file the library read, and whole-number settings checked
// against their range, with one line saying what the game does when one is not good.
#ifndef CHARGE_SETTINGS_H
#define CHARGE_SETTINGS_H

#include <stddef.h>

// Whether TEXT is a whole decimal number from MIN to MAX (MIN at least 0), spaces around it and
// leading zeros allowed; VALUE then holds it.
bool wholeNumberFrom(const char* text, int min, int max, int& value);

// The configuration file the library read, with ~ for the player's HOME, into NAME; false when it
// read none.
bool configFileName(char* name, size_t size);

// KEY in [SECTION] as a whole number from MIN to MAX; FALLBACK when it is absent. Anything else says
// one line, naming the file, the key, the value and INSTEAD, what the game does then, and gives
// FALLBACK.
int readWholeSetting(const char* section, const char* key, int min, int max, int fallback, const char* instead);

// One line saying WHAT the player's KEY in [SECTION] chose, and where: "charge: sound off
// (digi_card = 0 in ~/.allegrorc)".
void sayWhatASettingChose(const char* what, const char* section, const char* key);

#endif
