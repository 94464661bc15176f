// The light's interval, the game's one argument: a whole number of milliseconds, 1 to 1800000.
#ifndef CHARGE_INTERVAL_H
#define CHARGE_INTERVAL_H

// The library's timer counts ms * 1193 ticks in a long, 32 bits on the handheld.
static const long MAX_INTERVAL_MS = 1800000;

extern const char USAGE[];

// What is wrong with the interval argument (NULL: missing), or NULL when it is good.
const char* intervalProblem(const char* text);

// -h or --help.
bool asksForHelp(const char* text);

// An option the game does not have: a first argument that starts with '-', is not -h or --help, and
// is not a negative number (those are bad intervals).
bool isUnknownOption(const char* text);

#endif
