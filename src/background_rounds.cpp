// The library's background manager (its pthreads one, which its X system driver starts) with its
// thread sleeping until each round is due. Everything else is as the library has it: the handlers
// run with the thread's lock held, not while the library has "interrupts" disabled, and a handler
// that unregisters itself (the X driver's, when a close ends the program) takes no lock.
#include "background_rounds.h"

#include <allegro.h>
#include <xalleg.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace {

enum { MOST_HANDLERS = 16 };

const long long NANOSECONDS_PER_MS = 1000000LL;
const long long NANOSECONDS_PER_SECOND = 1000000000LL;

pthread_t g_thread;
bool g_running = false;
// The frame loop runs the rounds; the thread on which a round runs now.
bool g_takenOver = false;
pthread_t g_inRound;
bool g_roundRunning = false;
long long g_due = 0;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_wake;    // the next round is due, or the thread is to end
pthread_cond_t g_enabled; // the library let the handlers run again
int g_disabled = 0;
bg_func g_handlers[MOST_HANDLERS];

long long now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * NANOSECONDS_PER_SECOND + t.tv_nsec;
}

timespec timeOf(long long when) {
    timespec t;
    t.tv_sec = static_cast<time_t>(when / NANOSECONDS_PER_SECOND);
    t.tv_nsec = static_cast<long>(when % NANOSECONDS_PER_SECOND);
    return t;
}

bool onTheThread() {
    return g_running && ((g_roundRunning && pthread_equal(pthread_self(), g_inRound)) ||
                         pthread_equal(pthread_self(), g_thread));
}

const long long ROUND = BACKGROUND_ROUND_MS * NANOSECONDS_PER_MS;

// With the lock held: each handler, once; the next round a round from this one, or at once after a
// stall, but no more than that one: as the library's own thread makes up one round, not a stall.
void runARound() {
    g_inRound = pthread_self();
    g_roundRunning = true;
    for (int i = 0; i < MOST_HANDLERS; ++i) {
        if (g_handlers[i]) {
            g_handlers[i](1);
        }
    }
    g_roundRunning = false;
    g_due += ROUND;
    const long long at = now();
    if (g_due + ROUND < at) {
        g_due = at;
    }
}

void* runRounds(void*) {
    // The game's own threads take the signals, as the library's thread leaves them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, NULL);
    pthread_mutex_lock(&g_lock);
    g_due = now() + ROUND;
    while (g_running) {
        // A frame loop that runs the rounds moves the next one on; the thread runs one only when the
        // loop has left them for a while.
        const long long wake = g_takenOver ? g_due + UNATTENDED_MS * NANOSECONDS_PER_MS : g_due;
        const timespec until = timeOf(wake);
        pthread_cond_timedwait(&g_wake, &g_lock, &until);
        if (!g_running || now() < (g_takenOver ? g_due + UNATTENDED_MS * NANOSECONDS_PER_MS : g_due)) {
            continue;
        }
        while (g_running && g_disabled > 0) {
            pthread_cond_wait(&g_enabled, &g_lock);
        }
        if (g_running) {
            runARound();
        }
    }
    pthread_mutex_unlock(&g_lock);
    return NULL;
}

int start() {
    for (int i = 0; i < MOST_HANDLERS; ++i) {
        g_handlers[i] = NULL;
    }
    g_disabled = 0;
    g_takenOver = false;
    pthread_condattr_t monotonic;
    pthread_condattr_init(&monotonic);
    pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
    pthread_cond_init(&g_wake, &monotonic);
    pthread_condattr_destroy(&monotonic);
    pthread_cond_init(&g_enabled, NULL);
    g_running = true;
    if (pthread_create(&g_thread, NULL, runRounds, NULL) != 0) {
        g_running = false;
        pthread_cond_destroy(&g_wake);
        pthread_cond_destroy(&g_enabled);
        return -1;
    }
    return 0;
}

void stop() {
    if (!g_running) {
        return;
    }
    if (onTheThread()) {
        // A handler ending the program: the thread ends with it.
        g_running = false;
        return;
    }
    pthread_mutex_lock(&g_lock);
    g_running = false;
    pthread_cond_signal(&g_wake);
    pthread_cond_signal(&g_enabled);
    pthread_mutex_unlock(&g_lock);
    pthread_join(g_thread, NULL);
    pthread_cond_destroy(&g_wake);
    pthread_cond_destroy(&g_enabled);
}

int addHandler(bg_func handler) {
    pthread_mutex_lock(&g_lock);
    int status = -1;
    for (int i = 0; i < MOST_HANDLERS && status != 0; ++i) {
        if (!g_handlers[i]) {
            g_handlers[i] = handler;
            status = 0;
        }
    }
    pthread_mutex_unlock(&g_lock);
    return status;
}

int removeHandler(bg_func handler) {
    const bool lock = !onTheThread();
    if (lock) {
        pthread_mutex_lock(&g_lock);
    }
    int status = -1;
    for (int i = 0; i < MOST_HANDLERS && status != 0; ++i) {
        if (g_handlers[i] == handler) {
            g_handlers[i] = NULL;
            status = 0;
        }
    }
    if (lock) {
        pthread_mutex_unlock(&g_lock);
    }
    return status;
}

void enable() {
    pthread_mutex_lock(&g_lock);
    if (--g_disabled == 0) {
        pthread_cond_signal(&g_enabled);
    }
    pthread_mutex_unlock(&g_lock);
}

void disable() {
    pthread_mutex_lock(&g_lock);
    ++g_disabled;
    pthread_mutex_unlock(&g_lock);
}

int disabled() { return g_disabled; }

} // namespace

void takeOverTheRounds() {
    pthread_mutex_lock(&g_lock);
    g_takenOver = g_running;
    pthread_mutex_unlock(&g_lock);
}

void runTheRoundIfDue() {
    // A round of the thread's, or the library's own business with it, goes first: this frame skips.
    if (!g_takenOver || pthread_mutex_trylock(&g_lock) != 0) {
        return;
    }
    if (g_running && g_disabled == 0 && now() >= g_due) {
        runARound();
    }
    pthread_mutex_unlock(&g_lock);
}

void giveBackTheRounds() {
    pthread_mutex_lock(&g_lock);
    g_takenOver = false;
    pthread_cond_signal(&g_wake);
    pthread_mutex_unlock(&g_lock);
}

void takeTheBackgroundThread() {
    _bg_man_pthreads.init = start;
    _bg_man_pthreads.exit = stop;
    _bg_man_pthreads.register_func = addHandler;
    _bg_man_pthreads.unregister_func = removeHandler;
    _bg_man_pthreads.enable_interrupts = enable;
    _bg_man_pthreads.disable_interrupts = disable;
    _bg_man_pthreads.interrupts_disabled = disabled;
}
