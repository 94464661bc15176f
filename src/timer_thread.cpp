// The library's pthreads timer driver, with its thread sleeping until the earliest of its timers is
// due, by the library's own queue of them; everything else is the library's: its tick handler
// counts each timer down and calls it. A timer installed or removed changes when the next is due:
// the frame loop, which looks at the queue once a frame, wakes the thread then.
#include "timer_thread.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace {

const long long NANOSECONDS_PER_SECOND = 1000000000LL;
const long long NANOSECONDS_PER_MS = 1000000LL;

pthread_t g_thread;
bool g_running = false;
bool g_poked = false;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_wake;
// What the queue held at the last look: each timer's handler and speed, summed.
unsigned long g_seen = 0;

long long now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * NANOSECONDS_PER_SECOND + t.tv_nsec;
}

long long ticksToNanoseconds(long ticks) { return ticks * NANOSECONDS_PER_SECOND / TIMERS_PER_SECOND; }

// The ticks until the earliest timer of the library's queue is due; LONGEST when none is sooner.
long ticksToTheNext(long longest) {
    long next = longest;
    for (int i = 0; i < MAX_TIMERS; ++i) {
        const TIMER_QUEUE& t = _timer_queue[i];
        if ((t.proc || t.param_proc) && t.speed > 0 && t.counter < next) {
            next = t.counter > 0 ? t.counter : 0;
        }
    }
    return next;
}

unsigned long fingerprint() {
    unsigned long sum = 0;
    for (int i = 0; i < MAX_TIMERS; ++i) {
        const TIMER_QUEUE& t = _timer_queue[i];
        sum = sum * 31 + reinterpret_cast<unsigned long>(t.proc) + reinterpret_cast<unsigned long>(t.param_proc) +
              static_cast<unsigned long>(t.speed);
    }
    return sum;
}

void* runTimers(void*) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, NULL);
    const long longest = MSEC_TO_TIMER(LONGEST_TIMER_SLEEP_MS);
    pthread_mutex_lock(&g_lock);
    long long last = now();
    while (g_running) {
        // The ticks gone since the last call, as the library's thread counts them; the handler then
        // calls every timer that has come due.
        const long long at = now();
        const long elapsed = static_cast<long>((at - last) * TIMERS_PER_SECOND / NANOSECONDS_PER_SECOND);
        last += ticksToNanoseconds(elapsed);
        pthread_mutex_unlock(&g_lock);
        _handle_timer_tick(elapsed);
        const long next = ticksToTheNext(longest);
        pthread_mutex_lock(&g_lock);
        const long long due = last + ticksToNanoseconds(next > 0 ? next : 1);
        const timespec until = {static_cast<time_t>(due / NANOSECONDS_PER_SECOND),
                                static_cast<long>(due % NANOSECONDS_PER_SECOND)};
        while (g_running && !g_poked && now() < due) {
            pthread_cond_timedwait(&g_wake, &g_lock, &until);
        }
        g_poked = false;
    }
    pthread_mutex_unlock(&g_lock);
    return NULL;
}

int start() {
    pthread_condattr_t monotonic;
    pthread_condattr_init(&monotonic);
    pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
    pthread_cond_init(&g_wake, &monotonic);
    pthread_condattr_destroy(&monotonic);
    g_running = true;
    g_poked = false;
    g_seen = fingerprint();
    if (pthread_create(&g_thread, NULL, runTimers, NULL) != 0) {
        g_running = false;
        pthread_cond_destroy(&g_wake);
        return -1;
    }
    return 0;
}

void stop() {
    if (!g_running) {
        return;
    }
    pthread_mutex_lock(&g_lock);
    g_running = false;
    pthread_cond_signal(&g_wake);
    pthread_mutex_unlock(&g_lock);
    pthread_join(g_thread, NULL);
    pthread_cond_destroy(&g_wake);
}

} // namespace

void takeTheTimerThread() {
    timerdrv_unix_pthreads.init = start;
    timerdrv_unix_pthreads.exit = stop;
}

void noticeTheTimers() {
    if (!g_running) {
        return;
    }
    const unsigned long seen = fingerprint();
    if (seen == g_seen) {
        return;
    }
    g_seen = seen;
    pthread_mutex_lock(&g_lock);
    g_poked = true;
    pthread_cond_signal(&g_wake);
    pthread_mutex_unlock(&g_lock);
}
