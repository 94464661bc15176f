/* The emulated handheld's init (not shipped): it sets up what the handheld's firmware would, starts
 * the menu as the handheld's init does, and once the menu has ended says on the serial console how
 * each of the game's processes ended, then powers off.
 *   - /dev from devtmpfs, /proc, /sys, /dev/pts, and /tmp on a tmpfs;
 *   - the SD card, /dev/mmcblk0 with a FAT file system, at /mnt/sd;
 *   - /dev/GPIO, the button device: a FIFO that a feeder fills with the 32-bit words arriving on
 *     the second serial port (ttyAMA1), whole words only, as the handheld's driver delivers them;
 *   - the kernel's process accounting into /tmp/acct: the launcher discards the game's exit status,
 *     as the handheld's does, and the accounting records it;
 *   - the menu, /usr/gp2x/gp2xmenu, in a session of its own with stdin, stdout and stderr on
 *     /dev/console, as the kernel hands them to init, and no controlling terminal;
 *   - settings from the kernel's command line, which the kernel hands to init as its environment:
 *     charge_sound=off (no /dev/dsp), charge_vt=none (no /dev/tty nodes at all), and
 *     charge_launcher=, the launcher the menu starts, whose program's ends it reports (launcher.h). */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "game_ends.h"
#include "launcher.h"
#include "terminals.h"
#include "serial_console.h"

static const char ACCOUNTING[] = "/tmp/acct";

static void powerOff(void) {
    sync();
    reboot(RB_AUTOBOOT); /* qemu runs with -no-reboot, so this ends it */
    for (;;) {
        pause();
    }
}

/* Copies whole 4-byte words from the serial port into the FIFO, never returning. */
static void feed(void) {
    int serial = open("/dev/ttyAMA1", O_RDWR | O_NOCTTY);
    int fifo = open("/dev/GPIO", O_RDWR);
    struct termios raw;
    if (serial < 0 || fifo < 0 || tcgetattr(serial, &raw) != 0) {
        say("init: no button feeder: %s\n", strerror(errno));
        _exit(1);
    }
    cfmakeraw(&raw);
    tcsetattr(serial, TCSANOW, &raw);
    unsigned char word[4];
    size_t have = 0;
    for (;;) {
        ssize_t got = read(serial, word + have, sizeof word - have);
        if (got <= 0) {
            continue;
        }
        have += (size_t)got;
        if (have == sizeof word) {
            if (write(fifo, word, sizeof word) != (ssize_t)sizeof word) {
                say("init: the button word was not written: %s\n", strerror(errno));
            }
            have = 0;
        }
    }
}

/* The card's driver finds it a moment after boot. */
static void mountCard(void) {
    mkdir("/mnt", 0755);
    mkdir("/mnt/sd", 0755);
    for (int tries = 0; tries < 100; ++tries) {
        if (mount("/dev/mmcblk0", "/mnt/sd", "vfat", 0, NULL) == 0) {
            return;
        }
        struct timespec wait = {0, 50 * 1000 * 1000};
        nanosleep(&wait, NULL);
    }
    say("init: the SD card cannot be mounted at /mnt/sd: %s\n", strerror(errno));
}

int main(void) {
    mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
    mount("proc", "/proc", "proc", 0, NULL);
    mount("sysfs", "/sys", "sysfs", 0, NULL);
    mkdir("/dev/pts", 0755);
    mount("devpts", "/dev/pts", "devpts", 0, NULL);
    mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777");
    const char* sound = getenv("charge_sound");
    const char* vt = getenv("charge_vt");
    if (sound && strcmp(sound, "off") == 0) {
        unlink("/dev/dsp");
    }
    if (vt && strcmp(vt, "none") == 0) {
        removeTerminals();
    }
    mountCard();
    startGameAccounting("init", ACCOUNTING);
    if (mkfifo("/dev/GPIO", 0666) != 0) {
        say("init: no /dev/GPIO: %s\n", strerror(errno));
        powerOff();
    }
    pid_t feeder = fork();
    if (feeder == 0) {
        feed();
    }
    pid_t menu = fork();
    if (menu == 0) {
        setsid();
        execl("/usr/gp2x/gp2xmenu", "gp2xmenu", (char*)NULL);
        say("init: cannot start the menu: %s\n", strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(menu, &status, 0) < 0 && errno == EINTR) {
    }
    say("init: the menu ended\n");
    kill(feeder, SIGKILL);
    char program[64];
    launchedProgram(program, sizeof program);
    reportGameEnds("init", ACCOUNTING, program);
    powerOff();
    return 0;
}
