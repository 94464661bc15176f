/* How the game ended for whoever started it, from the kernel's process accounting (the launcher
 * discards the game's exit status, as the handheld's does). A process that ran the game's binary
 * (or the measurement's, whichever the launcher starts) and was started by exec is one the menu or
 * a shell started; one that forked without exec is the
 * game's own (the library's threads are processes under LinuxThreads, and a game may play in a
 * child). Linux 6.1 writes version 3 records; the handheld's 2.4 writes the first version
 * (CHARGE_ACCT_V1), which has the same flags and exit code but no process numbers. */
#ifndef CHARGE_GAME_ENDS_H
#define CHARGE_GAME_ENDS_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/acct.h>
#include <unistd.h>

#include "serial_console.h"

#ifdef CHARGE_ACCT_V1
typedef struct acct GameRecord;
#else
typedef struct acct_v3 GameRecord;
#endif

enum { MOST_RECORDS = 256 };

/* Turns on the kernel's process accounting into PATH (on a file system with room: on an initramfs,
 * which reports none, accounting pauses), saying so as WHO if it cannot. */
static void startGameAccounting(const char* who, const char* path) {
    close(open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (acct(path) != 0) {
        say("%s: no process accounting: %s\n", who, strerror(errno));
    }
}

/* Stops the accounting into PATH and says, as WHO, how each started process of PROGRAM ended (its
 * status as a shell shows it: the exit status, or 128 and the signal). */
static void reportGameEnds(const char* who, const char* path, const char* program) {
    static GameRecord records[MOST_RECORDS];
    int count = 0, inner = 0;
    /* NULL stops the accounting; glibc 2.3.5 marks the argument as never NULL */
    const char* volatile stop = NULL;
    acct(stop);
    FILE* file = fopen(path, "rb");
    while (file && count < MOST_RECORDS && fread(&records[count], sizeof records[count], 1, file) == 1) {
        count += strncmp(records[count].ac_comm, program, sizeof records[count].ac_comm) == 0;
    }
    if (file) {
        fclose(file);
    }
    for (int i = 0; i < count; ++i) {
        if (records[i].ac_flag & AFORK) {
            ++inner;
            continue;
        }
        const unsigned code = records[i].ac_exitcode;
        const unsigned status = (code & 0x7f) ? 128 + (code & 0x7f) : (code >> 8) & 0xff;
        say("%s: %s ended with status %u\n", who, program, status);
    }
    say("%s: %d game processes ended, %d of them started by the game itself\n", who, count, inner);
}

#endif
