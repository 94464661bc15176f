// SIGINT and SIGTERM, the two ways to stop the game from outside, go to one handler.
#ifndef CHARGE_STOP_SIGNALS_H
#define CHARGE_STOP_SIGNALS_H

#include <signal.h>

#include <cstring>

inline void handleStopSignals(void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
}

#endif
