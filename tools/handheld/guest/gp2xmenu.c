/* The handheld's menu as a game sees it (not shipped): /usr/gp2x/gp2xmenu, started by init, and
 * again by the game's launcher once the game has ended. Each start says on the serial console which
 * start it is, which virtual terminal is shown and how many game processes run.
 *
 * The first start says the kernel's version line, leaves a watcher behind and starts the game the
 * way charge_launch= (from the kernel's command line) says, with the launcher charge_launcher=
 * names (launcher.h: charge/charge.gpe on the card, or charge-measure.gpe for the measurement),
 * once the card is mounted (it says where, and waits for it up to 30 s):
 *   serial   the launcher through /bin/sh, in /usr/gp2x, with stdin,
 *            stdout and stderr on /dev/console and no controlling terminal: the handheld's own way,
 *            whatever /dev/console is (the serial port, or tty1 with the kernel's console=tty1);
 *   null     the same with stdin on /dev/null;
 *   tty1     the same with stdin and stdout on /dev/tty1 as the controlling terminal;
 *   pty      a shell with job control on a pseudo-terminal, as over the handheld's telnet, types
 *            in the card's charge/ the command the launcher has (./charge 1000); what the shell
 *            writes goes to the serial console.
 * With charge_run= (launcher.h: launchers in folders of the card, such as SDL's tests in
 * sdl-tests/), each start starts the next of them instead, as a player starts one program after
 * another, and the start after the last ends. Each start says which launcher it starts.
 * Later starts wait for the watcher, say line by line what a measurement wrote on the card
 * (charge-measured.txt: the card's writes are gone with the emulator unless the boot keeps them,
 * emulated-handheld.sh boot --keep-card), and end, which ends the emulated handheld.
 *
 * The watcher follows the processes of the launcher's program (the game, or the measurement): it reports their peak resident size (VmHWM, or on a
 * 2.4 kernel, which has none, the largest VmRSS it saw) once none is left, and takes the test's
 * requests, one a line, from the third serial port (ttyAMA2, the GP2X board's ttyS1):
 *   term   SIGTERM to the game process the launcher or the shell started
 *   intr   ^C typed to the shell (pty only)
 *
 * Built for the GP2X board (CHARGE_GP2X_BOARD), whose init is the firmware's busybox and never
 * ends, the menu itself does at its first start what the Versatile board's init does (with
 * charge_vt=none from the kernel's command line it removes every virtual terminal, with
 * charge_sound=off every sound device; it turns on the kernel's process accounting), and at a later
 * one says how each program it started ended and powers off. */
#define _GNU_SOURCE /* posix_openpt and the other pseudo-terminal calls */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <linux/vt.h>
#include <sys/reboot.h>

#ifdef CHARGE_GP2X_BOARD
#define CHARGE_SERIAL_CONSOLE "/dev/ttyS0"
#define CHARGE_ACCT_V1
#include "game_ends.h"
#include "terminals.h"
#include <sys/mount.h>
static const char REQUESTS[] = "/dev/ttyS1";
static const char ACCOUNTING[] = "/tmp/acct";
#else
static const char REQUESTS[] = "/dev/ttyAMA2";
#endif
#include "launcher.h"
#include "serial_console.h"

static char LAUNCHER[256];
static char PROGRAM[64];

#ifdef CHARGE_GP2X_BOARD
/* No sound device to be had: devfsd's old names go, and an empty file system hides devfs's
 * /dev/sound, which devfs does not let go. */
static void removeSound(void) {
    unlink("/dev/dsp");
    unlink("/dev/mixer");
    mount("none", "/dev/sound", "tmpfs", 0, NULL);
}
#endif
static const char STARTS[] = "/tmp/gp2xmenu.starts";
static const char WATCHER[] = "/tmp/gp2xmenu.watcher";

enum { POLL_MS = 20, QUIET_POLLS = 25, CARD_WAIT_MS = 30000 };

static int readNumber(const char* path) {
    FILE* file = fopen(path, "r");
    int value = 0;
    if (file) {
        if (fscanf(file, "%d", &value) != 1) {
            value = 0;
        }
        fclose(file);
    }
    return value;
}

static void writeNumber(const char* path, int value) {
    FILE* file = fopen(path, "w");
    if (file) {
        fprintf(file, "%d\n", value);
        fclose(file);
    }
}

/* A process's name and parent from /proc/PID/stat; false when it has gone. */
static int processOf(int pid, char* name, size_t size, int* parent) {
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* file = fopen(path, "r");
    if (!file) {
        return 0;
    }
    const size_t got = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[got] = '\0';
    const char* open = strchr(text, '(');
    const char* close = strrchr(text, ')');
    if (!open || !close || close < open) {
        return 0;
    }
    snprintf(name, size, "%.*s", (int)(close - open - 1), open + 1);
    *parent = 0;
    sscanf(close + 1, " %*c %d", parent);
    return 1;
}

static int isGame(int pid) {
    char name[64];
    int parent;
    return processOf(pid, name, sizeof name, &parent) && strcmp(name, PROGRAM) == 0;
}

/* The game's processes: how many run, the outermost one, the largest peak resident size, and each
 * as "pid (parent ppid)". */
struct Games {
    int count;
    int outermost;
    long peakKb;
    char list[256];
};

static struct Games findGames(void) {
    struct Games games = {0, 0, 0, ""};
    DIR* proc = opendir("/proc");
    struct dirent* entry;
    while (proc && (entry = readdir(proc)) != NULL) {
        const int pid = atoi(entry->d_name);
        char name[64];
        int parent;
        if (pid <= 0 || !processOf(pid, name, sizeof name, &parent) || strcmp(name, PROGRAM) != 0) {
            continue;
        }
        ++games.count;
        const size_t used = strlen(games.list);
        snprintf(games.list + used, sizeof games.list - used, "%s%d (parent %d)", used ? ", " : ": ", pid, parent);
        if (!isGame(parent)) {
            games.outermost = pid;
        }
        char path[64], line[128];
        snprintf(path, sizeof path, "/proc/%d/status", pid);
        FILE* status = fopen(path, "r");
        while (status && fgets(line, sizeof line, status)) {
            long kb;
            if ((sscanf(line, "VmHWM: %ld kB", &kb) == 1 || sscanf(line, "VmRSS: %ld kB", &kb) == 1) &&
                kb > games.peakKb) {
                games.peakKb = kb;
            }
        }
        if (status) {
            fclose(status);
        }
    }
    if (proc) {
        closedir(proc);
    }
    return games;
}

/* The terminal shown, as sysfs says, or where there is none (Linux 2.4) as the terminals say. */
static void shownTerminal(char* name, size_t size) {
    FILE* file = fopen("/sys/class/tty/tty0/active", "r");
    snprintf(name, size, "no terminal");
    if (file) {
        if (fgets(name, (int)size, file)) {
            name[strcspn(name, "\n")] = '\0';
        }
        fclose(file);
        return;
    }
    int fd = open("/dev/tty0", O_RDONLY | O_NOCTTY);
    if (fd < 0) {
        fd = open("/dev/vc/0", O_RDONLY | O_NOCTTY);
    }
    struct vt_stat state;
    if (fd >= 0 && ioctl(fd, VT_GETSTATE, &state) == 0) {
        snprintf(name, size, "tty%u", (unsigned)state.v_active);
    }
    if (fd >= 0) {
        close(fd);
    }
}

static int openRaw(const char* path) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    struct termios raw;
    if (fd >= 0 && tcgetattr(fd, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

/* Follows the game until none of its processes has run for a while, once one has been seen or the
 * menu has come back; the test's requests go to the game, or to the shell's terminal. */
static void watch(int shellTerminal, int start) {
    const int requests = openRaw(REQUESTS);
    char request[64];
    size_t have = 0;
    long peakKb = 0;
    int seen = 0, quiet = 0;
    while (quiet < QUIET_POLLS) {
        const struct Games games = findGames();
        if (games.peakKb > peakKb) {
            peakKb = games.peakKb;
        }
        seen = seen || games.count > 0;
        quiet = games.count == 0 && (seen || readNumber(STARTS) > start) ? quiet + 1 : 0;
        struct pollfd wait = {requests, POLLIN, 0};
        if (requests >= 0 && poll(&wait, 1, POLL_MS) > 0) {
            char c;
            while (read(requests, &c, 1) == 1) {
                if (c != '\n' && have < sizeof request - 1) {
                    request[have++] = c;
                    continue;
                }
                request[have] = '\0';
                have = 0;
                if (strcmp(request, "term") == 0 && games.outermost > 0) {
                    kill(games.outermost, SIGTERM);
                    say("gp2xmenu: sent SIGTERM to %s (pid %d)\n", PROGRAM, games.outermost);
                } else if (strcmp(request, "intr") == 0 && shellTerminal >= 0) {
                    if (write(shellTerminal, "\003", 1) == 1) {
                        say("gp2xmenu: typed ^C to the shell\n");
                    }
                }
            }
        } else if (requests < 0) {
            usleep(POLL_MS * 1000);
        }
    }
    if (seen) {
        say("gp2xmenu: the game's peak resident size: %ld kB\n", peakKb);
    } else {
        say("gp2xmenu: no game process was seen\n");
    }
}

static pid_t startWatcher(int shellTerminal, int start) {
    const pid_t watcher = fork();
    if (watcher == 0) {
        watch(shellTerminal, start);
        _exit(0);
    }
    writeNumber(WATCHER, watcher);
    return watcher;
}

static void onto(int fd, const char* path, int flags) {
    const int opened = open(path, flags);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}

/* The launcher as the handheld's menu starts it. */
static void launch(const char* how) {
    if (strcmp(how, "null") == 0) {
        onto(STDIN_FILENO, "/dev/null", O_RDONLY);
    } else if (strcmp(how, "tty1") == 0) {
        const int tty = open("/dev/tty1", O_RDWR);
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) {
            say("gp2xmenu: no tty1 for the launcher: %s\n", strerror(errno));
        }
        dup2(tty, STDIN_FILENO);
        dup2(tty, STDOUT_FILENO);
        close(tty);
    }
    if (chdir("/usr/gp2x") != 0) {
        say("gp2xmenu: no /usr/gp2x: %s\n", strerror(errno));
    }
    execl("/bin/sh", "sh", LAUNCHER, (char*)NULL);
    say("gp2xmenu: cannot start %s: %s\n", LAUNCHER, strerror(errno));
}

/* The game's command line in the launcher, "./charge MS", into COMMAND. */
static void launchersCommand(char* command, size_t size) {
    FILE* file = fopen(LAUNCHER, "r");
    char line[256];
    snprintf(command, size, "./charge 1000");
    while (file && fgets(line, sizeof line, file)) {
        const char* at = strstr(line, "./charge ");
        unsigned long interval;
        if (at && sscanf(at, "./charge %lu", &interval) == 1) {
            snprintf(command, size, "./charge %lu", interval);
        }
    }
    if (file) {
        fclose(file);
    }
}

static void type(int terminal, const char* text) {
    if (write(terminal, text, strlen(text)) != (ssize_t)strlen(text)) {
        say("gp2xmenu: the shell was not typed to: %s\n", strerror(errno));
    }
}

/* A shell with job control on a pseudo-terminal, as over telnet; returns when the shell has ended. */
static void shellOnAPty(void) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        say("gp2xmenu: no pseudo-terminal: %s\n", strerror(errno));
        return;
    }
    const char* slave = ptsname(master);
    const pid_t watcher = startWatcher(master, 1);
    const pid_t shell = fork();
    if (shell == 0) {
        setsid();
        const int tty = open(slave, O_RDWR);
        ioctl(tty, TIOCSCTTY, 0);
        dup2(tty, STDIN_FILENO);
        dup2(tty, STDOUT_FILENO);
        dup2(tty, STDERR_FILENO);
        close(tty);
        close(master);
        execl("/bin/sh", "-sh", "-i", (char*)NULL);
        _exit(127);
    }
    /* The status is asked for once the game has gone: ^C throws away whatever was typed ahead. */
    char command[64], folder[CARD_FOLDER_SIZE], typed[CARD_FOLDER_SIZE + 8];
    launchersCommand(command, sizeof command);
    cardFolder(folder, sizeof folder);
    snprintf(typed, sizeof typed, "cd %s\n", folder);
    type(master, typed);
    snprintf(typed, sizeof typed, "%s\n", command);
    type(master, typed);
    int seen = 0, quiet = 0, asked = 0;
    for (;;) {
        struct pollfd output = {master, POLLIN, 0};
        if (poll(&output, 1, POLL_MS) > 0) {
            char text[256];
            const ssize_t got = read(master, text, sizeof text);
            if (got <= 0) {
                break; /* the shell and every process on its terminal have gone */
            }
            toTheConsole(text, (size_t)got);
        }
        const int running = findGames().count;
        seen = seen || running > 0;
        quiet = seen && running == 0 ? quiet + 1 : 0;
        if (!asked && quiet >= QUIET_POLLS) {
            type(master, "echo \"shell: ./charge ended with status $?\"\nexit\n");
            asked = 1;
        }
    }
    waitpid(shell, NULL, 0);
    waitpid(watcher, NULL, 0);
}

/* What a measurement wrote beside itself on the card, a line at a time. */
static void sayMeasurement(void) {
    char folder[CARD_FOLDER_SIZE], path[CARD_FOLDER_SIZE + 32], line[512];
    cardFolder(folder, sizeof folder);
    snprintf(path, sizeof path, "%s/charge-measured.txt", folder);
    FILE* file = fopen(path, "r");
    while (file && fgets(line, sizeof line, file)) {
        line[strcspn(line, "\r\n")] = '\0';
        say("gp2xmenu: charge-measured.txt: %s\n", line);
    }
    if (file) {
        fclose(file);
    }
}

/* The card once it is mounted, as a menu lists it: the GP2X's kernel finds it after a delay of its
 * own (half a second in Open2x's card-detect interrupt) and the firmware or the kernel then mounts
 * it, which on these boards is done before the menu starts. Says where it is. */
static void waitForTheCard(void) {
    char point[128], device[128];
    int waited = 0;
    while (!cardMount(point, sizeof point, device, sizeof device) && waited < CARD_WAIT_MS) {
        usleep(POLL_MS * 1000);
        waited += POLL_MS;
    }
    if (waited >= CARD_WAIT_MS) {
        say("gp2xmenu: no card mounted after %d s\n", CARD_WAIT_MS / 1000);
    } else {
        say("gp2xmenu: the card: %s at %s%s\n", device, point, waited ? " (waited for it)" : "");
    }
}

/* The launcher the menu's START-th start starts, and its program: the run list's entry, or the one
 * launcher; whether there is one (past the list's end, the player is done). */
static int chooseLauncher(int start) {
    const int runs = runCount();
    if (runs == 0) {
        launcherPath(LAUNCHER, sizeof LAUNCHER);
        launchedProgram(PROGRAM, sizeof PROGRAM);
        return start == 1;
    }
    if (start > runs) {
        return 0;
    }
    runLauncher(start - 1, LAUNCHER, sizeof LAUNCHER);
    launchersProgram(LAUNCHER, PROGRAM, sizeof PROGRAM);
    return 1;
}

#ifdef CHARGE_GP2X_BOARD
/* How each program the menu started ended, once per program (a launcher's program may come
 * twice in the run list: its ends come in the order they ran). */
static void reportEnds(void) {
    const int runs = runCount();
    char done[MOST_RUNS][64];
    for (int i = 0; i < (runs ? runs : 1); ++i) {
        int again = 0;
        if (runs) {
            runLauncher(i, LAUNCHER, sizeof LAUNCHER);
            launchersProgram(LAUNCHER, PROGRAM, sizeof PROGRAM);
        }
        for (int j = 0; j < i; ++j) {
            again = again || strcmp(done[j], PROGRAM) == 0;
        }
        snprintf(done[i], sizeof done[i], "%s", PROGRAM);
        if (!again) {
            reportGameEnds("gp2xmenu", ACCOUNTING, PROGRAM);
        }
    }
}
#endif

int main(void) {
    const int start = readNumber(STARTS) + 1;
    writeNumber(STARTS, start);
    if (start == 1) {
        waitForTheCard();
    }
    /* The processes counted at this start are the last start's program's, which has just ended. */
    chooseLauncher(start > 1 ? start - 1 : 1);
    if (start == 1) {
        char version[256] = "";
        FILE* file = fopen("/proc/version", "r");
        if (file && fgets(version, sizeof version, file)) {
            version[strcspn(version, "\n")] = '\0';
            say("gp2xmenu: the kernel: %s\n", version);
        }
        if (file) {
            fclose(file);
        }
    }
#ifdef CHARGE_GP2X_BOARD
    if (start == 1) {
        const char* vt = getenv("charge_vt");
        const char* sound = getenv("charge_sound");
        if (vt && strcmp(vt, "none") == 0) {
            removeTerminals();
        }
        if (sound && strcmp(sound, "off") == 0) {
            removeSound();
        }
        startGameAccounting("gp2xmenu", ACCOUNTING);
    }
#endif
    char shown[32];
    shownTerminal(shown, sizeof shown);
    const struct Games games = findGames();
    say("gp2xmenu: start %d; %s shown; %d game processes running%s\n", start, shown, games.count, games.list);
    const char* how = getenv("charge_launch");
    if (!how) {
        how = "serial";
    }
    if (start > 1) {
        const pid_t watcher = readNumber(WATCHER);
        if (watcher > 0) {
            waitpid(watcher, NULL, 0);
        }
    }
    if (!chooseLauncher(start)) {
        sayMeasurement();
#ifdef CHARGE_GP2X_BOARD
        reportEnds();
        sync();
        reboot(RB_AUTOBOOT); /* the watchdog resets the board, and qemu runs with -no-reboot */
#endif
        return 0;
    }
    say("gp2xmenu: starting %s\n", LAUNCHER);
    if (strcmp(how, "pty") == 0) {
        shellOnAPty();
        const struct Games left = findGames();
        say("gp2xmenu: the shell ended; %d game processes running%s\n", left.count, left.list);
        return 0;
    }
    startWatcher(-1, start);
    launch(how);
    return 127;
}
