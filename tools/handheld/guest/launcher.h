/* Which launcher on the card the menu stand-in starts: the one charge_launcher= names on the
 * kernel's command line (tools/handheld/emulated-handheld.sh boot --launcher), charge.gpe unless
 * it says otherwise; and the program that launcher starts, its name without ".gpe", whose processes
 * the menu's watcher follows and whose ends the accounting reports. */
#ifndef CHARGE_LAUNCHER_H
#define CHARGE_LAUNCHER_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char CARD_FOLDER[] = "/mnt/sd/charge";

static inline const char* launcherName(void) {
    const char* name = getenv("charge_launcher");
    return name && *name && !strchr(name, '/') ? name : "charge.gpe";
}

static inline void launcherPath(char* path, size_t size) {
    snprintf(path, size, "%s/%s", CARD_FOLDER, launcherName());
}

static inline void launchedProgram(char* program, size_t size) {
    const char* name = launcherName();
    size_t length = strlen(name);
    if (length > 4 && strcmp(name + length - 4, ".gpe") == 0) {
        length -= 4;
    }
    snprintf(program, size, "%.*s", (int)length, name);
}

#endif
