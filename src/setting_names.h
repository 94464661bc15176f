// The player's own settings on a desktop, in the library's configuration file: their section and
// each key, as the units that read them and the check of the file name them. Built only for a
// desktop: the handheld reads none of them.
#ifndef CHARGE_SETTING_NAMES_H
#define CHARGE_SETTING_NAMES_H

static const char CHARGE_SECTION[] = "charge";
static const char PACE_KEY[] = "frames_per_second";
static const char WINDOW_SCALE_KEY[] = "window_scale";
static const char PAD_B_KEY[] = "pad_b";
static const char PAD_START_KEY[] = "pad_start";

// Every key of [charge], in the order the game's lines name them.
static const char* const CHARGE_KEYS[] = {PACE_KEY, WINDOW_SCALE_KEY, PAD_B_KEY, PAD_START_KEY};
enum { CHARGE_KEY_COUNT = sizeof CHARGE_KEYS / sizeof CHARGE_KEYS[0] };

// The library's own key the game checks: the sound's volume, 0 to 255.
static const char SOUND_SECTION[] = "sound";
static const char VOLUME_KEY[] = "digi_volume";
enum { LOUDEST = 255 };

#endif
