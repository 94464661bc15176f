/* Which launcher on the card the menu stand-in starts: the one charge_launcher= names on the
 * kernel's command line (tools/handheld/emulated-handheld.sh boot --launcher), charge.gpe unless
 * it says otherwise, in the card's charge/ folder; and the program that launcher starts, its name
 * without ".gpe", whose processes the menu's watcher follows and whose ends the accounting
 * reports. */
#ifndef CHARGE_LAUNCHER_H
#define CHARGE_LAUNCHER_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Where the card is mounted, its FAT file system in /proc/mounts, into POINT (and its device into
 * DEVICE); whether it is. The handheld's firmware mounts it at /mnt/sd; the maker's own kernel
 * mounts it at /mnt itself (mmcsd_bus.c), before any start-up can, and then misses /mnt/sd,
 * which the card now covers. */
static inline int cardMount(char* point, size_t size, char* device, size_t deviceSize) {
    FILE* mounts = fopen("/proc/mounts", "r");
    char line[512], from[128], at[128], type[32];
    int found = 0;
    snprintf(point, size, "/mnt/sd");
    while (mounts && !found && fgets(line, sizeof line, mounts)) {
        if (sscanf(line, "%127s %127s %31s", from, at, type) == 3 && strcmp(type, "vfat") == 0) {
            snprintf(point, size, "%s", at);
            snprintf(device, deviceSize, "%s", from);
            found = 1;
        }
    }
    if (mounts) {
        fclose(mounts);
    }
    return found;
}

/* The game's folder on the card, in at least CARD_FOLDER_SIZE bytes. */
enum { CARD_FOLDER_SIZE = 144 };

static inline void cardFolder(char* folder, size_t size) {
    char point[128], device[128];
    cardMount(point, sizeof point, device, sizeof device);
    snprintf(folder, size, "%s/charge", point);
}

static inline const char* launcherName(void) {
    const char* name = getenv("charge_launcher");
    return name && *name && !strchr(name, '/') ? name : "charge.gpe";
}

static inline void launcherPath(char* path, size_t size) {
    char folder[CARD_FOLDER_SIZE];
    cardFolder(folder, sizeof folder);
    snprintf(path, size, "%s/%s", folder, launcherName());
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
