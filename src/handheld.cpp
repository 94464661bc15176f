// The handheld: the game takes a virtual terminal of its own before the library looks for one.
//
// The library's console code plays on stdin when stdin is one of /dev/tty1 to /dev/tty24 and the
// process's controlling terminal. Otherwise it forks: its parent says where the game went and
// exits 0 while the child plays on another terminal. The handheld's menu starts a game with stdin
// on /dev/console, the serial port, and no controlling terminal: the library then either cannot
// start or leaves the menu running beside the game. So the game does what the library would, in
// the process its launcher waits for: it finds a free terminal, makes it its controlling terminal
// and stdin, and shows it; on the way out it shows the one that was shown before. Where devfs alone
// names the terminals (no devfsd making the old names), terminal N is /dev/vc/N, which the
// library's handheld build also knows.
#include "platform.h"
#include "stop_signals.h"

#include <allegro.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/vt.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum {
    LAST_VT = 63,         // the kernel's virtual terminals are /dev/tty1 to /dev/tty63
    LIBRARY_LAST_VT = 24  // the library looks for stdin among the first 24 of them
};

// The terminal the game took, and the one shown before it; 0: none.
int g_gameVt = 0;
int g_previousVt = 0;
int g_gameVtFd = -1;

// The process that plays, while this one waits for it.
volatile sig_atomic_t g_player = 0;

extern "C" void passOnToPlayer(int signalNumber) {
    if (g_player > 0) {
        kill(g_player, signalNumber);
    }
}

// Terminal VT's node: /dev/ttyN, or /dev/vc/N under devfs alone.
void vtName(char* name, size_t size, int vt) {
    std::snprintf(name, size, "/dev/tty%d", vt);
    if (access(name, F_OK) != 0) {
        std::snprintf(name, size, "/dev/vc/%d", vt);
    }
}

// Whether stdin is the node /dev/ttyN, as the library's console code matches it.
bool stdinIsAVt() {
    struct stat in;
    if (fstat(STDIN_FILENO, &in) != 0) {
        return false;
    }
    for (int vt = 1; vt <= LIBRARY_LAST_VT; ++vt) {
        char name[16];
        vtName(name, sizeof name, vt);
        struct stat node;
        if (stat(name, &node) == 0 && node.st_dev == in.st_dev && node.st_ino == in.st_ino) {
            return true;
        }
    }
    return false;
}

// NAME opened for asking about the virtual terminals, if it is one of them; else -1.
int openAsVtControl(const char* name) {
    const int fd = open(name, O_WRONLY | O_NOCTTY);
    struct vt_stat state;
    if (fd >= 0 && ioctl(fd, VT_GETSTATE, &state) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A descriptor on the virtual terminals, as the library finds one; -1 when there are none.
int openVtControl() {
    int fd = openAsVtControl("/dev/console");
    if (fd < 0) {
        char name[16];
        vtName(name, sizeof name, 0);
        fd = openAsVtControl(name);
    }
    for (int vt = 1; fd < 0 && vt <= LAST_VT; ++vt) {
        char name[16];
        vtName(name, sizeof name, vt);
        fd = openAsVtControl(name);
    }
    return fd;
}

// A terminal no process has open, and the one shown now; false, having said why, when there is none.
bool findFreeVt(int& freeVt, int& shownVt) {
    const int control = openVtControl();
    if (control < 0) {
        std::fprintf(stderr, "charge: no virtual terminal to play on: the game needs a kernel with virtual "
                     "terminals and /dev/tty0 or /dev/tty1 to /dev/tty%d (devfs: /dev/vc/0 to /dev/vc/%d)\n", LAST_VT,
                     LAST_VT);
        return false;
    }
    struct vt_stat state;
    freeVt = -1;
    const bool asked = ioctl(control, VT_GETSTATE, &state) == 0 && ioctl(control, VT_OPENQRY, &freeVt) == 0;
    close(control);
    if (!asked || freeVt < 1 || freeVt > LIBRARY_LAST_VT) {
        std::fprintf(stderr, "charge: no free virtual terminal to play on: /dev/tty1 to /dev/tty%d are all in "
                     "use\n", LIBRARY_LAST_VT);
        return false;
    }
    shownVt = state.v_active;
    return true;
}

// Ends this process as the player ended: with its status, or by its signal.
int endAsPlayerDid(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        const int signalNumber = WTERMSIG(waitStatus);
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
        return 128 + signalNumber;
    }
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : EXIT_FAILURE;
}

// A process-group leader cannot start a session of its own: a child plays, and this process waits
// for it, passing ^C and kill on. True in the child; false in this process once the child has ended,
// with the status to end with.
bool playInAChild(int& status) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    std::fflush(NULL);
    const pid_t child = fork();
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &before, NULL);
        return true;
    }
    if (child < 0) {
        sigprocmask(SIG_SETMASK, &before, NULL);
        std::fprintf(stderr, "charge: cannot start the game's own process: %s\n", std::strerror(errno));
        status = EXIT_FAILURE;
        return false;
    }
    g_player = child;
    handleStopSignals(passOnToPlayer);
    sigprocmask(SIG_SETMASK, &before, NULL);
    int waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    status = endAsPlayerDid(waitStatus);
    return false;
}

// Makes the terminal this session's controlling terminal and stdin, and shows it.
bool playOn(int vt) {
    char name[16];
    vtName(name, sizeof name, vt);
    const int fd = open(name, O_RDWR);
    if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0 || dup2(fd, STDIN_FILENO) < 0) {
        std::fprintf(stderr, "charge: cannot take %s as the game's terminal: %s\n", name, std::strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    ioctl(fd, VT_ACTIVATE, vt);
    ioctl(fd, VT_WAITACTIVE, vt);
    g_gameVtFd = fd;
    return true;
}

} // namespace

bool takeConsole(int& status) {
    if (stdinIsAVt() && tcgetsid(STDIN_FILENO) == getsid(0)) {
        return true;
    }
    int freeVt = 0;
    int shownVt = 0;
    if (!findFreeVt(freeVt, shownVt)) {
        status = EXIT_FAILURE;
        return false;
    }
    if (setsid() < 0) {
        if (!playInAChild(status)) {
            return false;
        }
        setsid();
    }
    if (!playOn(freeVt)) {
        status = EXIT_FAILURE;
        return false;
    }
    g_gameVt = freeVt;
    g_previousVt = shownVt;
    return true;
}

void printControls() { std::printf("buttons: B charges; START quits.\n"); }

int screenCard() { return GFX_AUTODETECT; }

bool startLibrary() {
    if (allegro_init() != 0) {
        std::fprintf(stderr, "charge: cannot start the library%s%s\n", *allegro_error ? ": " : "", allegro_error);
        return false;
    }
    return true;
}

bool closeAsked() { return false; }

void giveConsoleBack() {
    if (g_gameVtFd < 0) {
        return;
    }
    if (g_previousVt > 0 && g_previousVt != g_gameVt) {
        ioctl(g_gameVtFd, VT_ACTIVATE, g_previousVt);
        ioctl(g_gameVtFd, VT_WAITACTIVE, g_previousVt);
    }
    close(g_gameVtFd);
    g_gameVtFd = -1;
}

// The handheld's C library declares it (LinuxThreads); newer ones, whose threads are no processes of
// their own, no longer do, and a desktop's check of this file compiles it with those.
extern "C" void pthread_kill_other_threads_np(void) throw();

// The handheld's threads are processes of their own, whose manager an exit ends; a process ended by
// a signal would leave it running in the menu's place: end it first.
void beforeEndingBySignal() { pthread_kill_other_threads_np(); }
