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

/* NAME without ".gpe", into PROGRAM. */
static inline void withoutGpe(const char* name, char* program, size_t size) {
    size_t length = strlen(name);
    if (length > 4 && strcmp(name + length - 4, ".gpe") == 0) {
        length -= 4;
    }
    snprintf(program, size, "%.*s", (int)length, name);
}

static inline void launchedProgram(char* program, size_t size) {
    withoutGpe(launcherName(), program, size);
}

/* Launchers to start one after another, as a player starts one program after another from the
 * menu: charge_run= on the kernel's command line (emulated-handheld.sh boot --run), each a
 * launcher in a folder of the card, FOLDER/NAME.gpe, separated by commas. How many there are (0
 * without the list), and the INDEX-th one's path on the card into PATH. */
enum { MOST_RUNS = 32 };

static inline int runCount(void) {
    const char* list = getenv("charge_run");
    int count = list && *list ? 1 : 0;
    for (; list && *list; ++list) {
        count += *list == ',';
    }
    return count < MOST_RUNS ? count : MOST_RUNS;
}

static inline void runLauncher(int index, char* path, size_t size) {
    const char* at = getenv("charge_run");
    char point[128], device[128];
    for (int i = 0; at && i < index; ++i) {
        at = strchr(at, ',');
        at = at ? at + 1 : NULL;
    }
    cardMount(point, sizeof point, device, sizeof device);
    snprintf(path, size, "%s/%.*s", point, at ? (int)strcspn(at, ",") : 0, at ? at : "");
}

/* The program the launcher at PATH starts, as the menu's watcher and the accounting name it: the
 * first ./NAME its commands run other than the menu itself (charge.gpe runs ./charge, and SDL's
 * testsprite-flip.gpe ./testsprite); NAME.gpe's NAME where it names none. */
static inline void launchersProgram(const char* path, char* program, size_t size) {
    FILE* file = fopen(path, "r");
    char line[512];
    const char* slash = strrchr(path, '/');
    withoutGpe(slash ? slash + 1 : path, program, size);
    while (file && fgets(line, sizeof line, file)) {
        const char* at = line[0] == '#' ? NULL : strstr(line, "./");
        const size_t length = at ? strspn(at + 2, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") : 0;
        if (length > 0 && !(length == 8 && strncmp(at + 2, "gp2xmenu", 8) == 0)) {
            snprintf(program, size, "%.*s", (int)length, at + 2);
            break;
        }
    }
    if (file) {
        fclose(file);
    }
}

#endif
