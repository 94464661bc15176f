/* The emulated handheld's init (not shipped): it sets up what the handheld's firmware would, starts
 * the game from its folder as the launcher does, says on the serial console how it ended, and
 * powers off.
 *   - /dev from devtmpfs, /proc, /sys;
 *   - /dev/GPIO, the button device: a FIFO that a feeder fills with the 32-bit words arriving on
 *     the second serial port (ttyAMA1), whole words only, as the handheld's driver delivers them;
 *   - the game on tty1, its controlling terminal (the library's console driver opens /dev/tty),
 *     with its messages on the serial console (ttyAMA0);
 *   - settings from the kernel's command line, which the kernel hands to init as its environment:
 *     charge_interval=MS (default 1000) and charge_sound=off (no /dev/dsp). */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

static void say(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    int console = open("/dev/ttyAMA0", O_WRONLY | O_NOCTTY);
    if (console >= 0) {
        if (write(console, line, strlen(line)) < 0) {
            /* nowhere left to say it */
        }
        close(console);
    }
}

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

static void play(const char* interval) {
    setsid();
    int tty = open("/dev/tty1", O_RDWR);
    int console = open("/dev/ttyAMA0", O_WRONLY | O_NOCTTY);
    if (tty < 0 || console < 0 || ioctl(tty, TIOCSCTTY, 1) != 0) {
        say("init: no tty1 for the game: %s\n", strerror(errno));
        _exit(126);
    }
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(console, 2);
    if (chdir("/charge") != 0) {
        say("init: no /charge: %s\n", strerror(errno));
        _exit(126);
    }
    execl("./charge", "./charge", interval, (char*)NULL);
    say("init: cannot start the game: %s\n", strerror(errno));
    _exit(127);
}

int main(void) {
    mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
    mount("proc", "/proc", "proc", 0, NULL);
    mount("sysfs", "/sys", "sysfs", 0, NULL);
    const char* interval = getenv("charge_interval");
    const char* sound = getenv("charge_sound");
    if (!interval) {
        interval = "1000";
    }
    if (sound && strcmp(sound, "off") == 0) {
        unlink("/dev/dsp");
    }
    if (mkfifo("/dev/GPIO", 0666) != 0) {
        say("init: no /dev/GPIO: %s\n", strerror(errno));
        powerOff();
    }
    pid_t feeder = fork();
    if (feeder == 0) {
        feed();
    }
    pid_t game = fork();
    if (game == 0) {
        play(interval);
    }
    say("init: started ./charge %s\n", interval);
    int status = 0;
    while (waitpid(game, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        say("init: the game exited with status %d\n", WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        say("init: the game was ended by signal %d\n", WTERMSIG(status));
    }
    kill(feeder, SIGKILL);
    powerOff();
    return 0;
}
