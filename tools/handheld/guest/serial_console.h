/* What the emulated handheld's own programs say goes to its first serial port, whatever their
 * stdout is: the test reads it there. The Versatile board's port is ttyAMA0, the GP2X's ttyS0. */
#ifndef CHARGE_SERIAL_CONSOLE_H
#define CHARGE_SERIAL_CONSOLE_H

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef CHARGE_SERIAL_CONSOLE
#define CHARGE_SERIAL_CONSOLE "/dev/ttyAMA0"
#endif

static void toTheConsole(const char* text, size_t length) {
    int console = open(CHARGE_SERIAL_CONSOLE, O_WRONLY | O_NOCTTY);
    if (console >= 0) {
        if (write(console, text, length) < 0) {
            /* nowhere left to say it */
        }
        close(console);
    }
}

static void say(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    toTheConsole(line, strlen(line));
}

#endif
