// The library's timer thread on a desktop, which calls the timers (the light's): the library's own
// sleeps at most 27 ms at a time (0x8000 of its ticks) whatever its timers ask, some 36 wakeups a
// second for a light that changes once a second. This one sleeps until the next timer is due. Built
// only for a desktop.
#ifndef CHARGE_TIMER_THREAD_H
#define CHARGE_TIMER_THREAD_H

// The longest it sleeps when nothing wakes it: a timer installed unseen is then late by this at most.
enum { LONGEST_TIMER_SLEEP_MS = 250 };

// Before allegro_init: the library's pthreads timer driver starts this thread in place of its own.
void takeTheTimerThread();

// From the frame loop, once a frame: a timer installed or removed since the last look wakes the
// thread to sleep again until the right time.
void noticeTheTimers();

#endif
