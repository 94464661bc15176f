// The library's background thread on X, which runs its handlers (the X events, the sound's mixing)
// in rounds of 10 ms. The library's own wakes every millisecond to see whether a round has come: a
// thousand wakeups a second. This one sleeps until the next round is due. Built only for a desktop.
#ifndef CHARGE_BACKGROUND_ROUNDS_H
#define CHARGE_BACKGROUND_ROUNDS_H

// The library's rounds, as its own thread keeps them.
enum { BACKGROUND_ROUND_MS = 10 };

// Before allegro_init: the library's X system driver starts this thread in place of its own.
void takeTheBackgroundThread();

#endif
