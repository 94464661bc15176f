// The library's background thread on X, which runs its handlers (the X events, the sound's mixing)
// in rounds of 10 ms. The library's own wakes every millisecond to see whether a round has come: a
// thousand wakeups a second. This one sleeps until the next round is due. Built only for a desktop.
#ifndef CHARGE_BACKGROUND_ROUNDS_H
#define CHARGE_BACKGROUND_ROUNDS_H

// The library's rounds, as its own thread keeps them; and how long the thread leaves them to a
// frame loop that runs them before it runs one itself (a long frame, a stall): half the sound's
// 100 ms of buffer.
enum { BACKGROUND_ROUND_MS = 10, UNATTENDED_MS = 50 };

// Before allegro_init: the library's X system driver starts this thread in place of its own.
void takeTheBackgroundThread();

// While the game's frame loop runs it runs the rounds itself, between its frames, as each comes due:
// the loop wakes once a frame anyway, and the thread then sleeps through. From the loop's thread.
void takeOverTheRounds();
void runTheRoundIfDue();
void giveBackTheRounds();

#endif
