// The game's connection to the X display, beside the library's: its events read without a round
// trip to the X server when none came, and its loss said in one line. Built only for a desktop.
#ifndef CHARGE_DISPLAY_LINK_H
#define CHARGE_DISPLAY_LINK_H

// Before allegro_init: a display that goes away (its server killed, the session ended) ends the
// game at once with one line and status 1, from whichever thread finds it gone, before the library
// or any other thread can touch the dead connection again.
void endWhenTheDisplayGoes();

// Once the library's display is open: its background thread reads the X events only when some
// came, rather than waiting for the X server's answer to a round trip every round.
void readTheDisplayQuietly();

// What the game says when the display has gone: "charge: ...", one line.
const char* displayGoneLine();

#endif
