// The game's art and sounds, from data/ in the folder the game was started in. Players replace
// them, so each image is checked before the library's loader sees it; a missing or damaged one is
// drawn as a stand-in, and a missing sound is left silent, each with one line saying so.
#ifndef CHARGE_ASSETS_H
#define CHARGE_ASSETS_H

#include <allegro.h>

extern const char BACKGROUND_PATH[];
extern const char GREEN_LAMP_PATH[];
extern const char RED_LAMP_PATH[];
extern const char CHANGE_SOUND_PATH[];
extern const char FANFARE_PATH[];

// Started from elsewhere, every asset is missing: says once what to do.
void adviseWhenDataIsMissing();

BITMAP* loadBackground();
BITMAP* loadGreenLamp();
BITMAP* loadRedLamp();
SAMPLE* loadSound(const char* path);

#endif
