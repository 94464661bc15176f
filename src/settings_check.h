// What the player's configuration file holds that the game cannot use, each said in one line with
// what the game does instead: a key of [charge] it does not know, [charge] written in another case,
// and the library's own digi_volume out of 0 to 255 or not a number. Built only for a desktop.
#ifndef CHARGE_SETTINGS_CHECK_H
#define CHARGE_SETTINGS_CHECK_H

// Once the library has read its configuration, before the sound starts.
void checkThePlayersSettings();

#endif
