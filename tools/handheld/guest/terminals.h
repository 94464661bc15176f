/* No virtual terminal to be had, for the game's test of a kernel without them: every node of
 * one goes, /dev/tty and /dev/ttyN, and where devfs names them /dev/vc/N, which devfs does not let
 * go: an empty file system hides them. */
#ifndef CHARGE_TERMINALS_H
#define CHARGE_TERMINALS_H

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

/* Unlinks the entries of /dev named "tty" or "ttyN", and hides /dev/vc. */
static void removeTerminals(void) {
    DIR* nodes = opendir("/dev");
    struct dirent* entry;
    while (nodes && (entry = readdir(nodes)) != NULL) {
        const char* name = entry->d_name;
        if (strncmp(name, "tty", 3) == 0 && (name[3] == '\0' || (name[3] >= '0' && name[3] <= '9'))) {
            char path[300];
            snprintf(path, sizeof path, "/dev/%s", name);
            unlink(path);
        }
    }
    if (nodes) {
        closedir(nodes);
    }
    mount("none", "/dev/vc", "tmpfs", 0, NULL);
}

#endif
