// The X connection's two edges: each round the library flushed the game's requests and waited for
// the server's answer to a round trip (XSync), a second wakeup a round; and when the server went
// away, Xlib's default handler said so and called exit(), whose handlers (the library's shut-down
// among them) then ran on one thread while the others went on using the dead connection: a crash
// (status 134 or 139) as often as not.
#include "display_link.h"

#include "scaled_screen.h"

#include <allegro.h>
#include <xalleg.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The line, made before the display can go, so that saying it needs nothing.
char g_goneLine[512] = "";

// The first thread to find the display gone says so and ends the process; any other waits here
// for that end.
pthread_mutex_t g_ending = PTHREAD_MUTEX_INITIALIZER;

int onDisplayGone(Display*) {
    pthread_mutex_lock(&g_ending);
    const ssize_t written = write(STDERR_FILENO, g_goneLine, std::strlen(g_goneLine));
    (void)written;
    // No exit handlers: the library's would shut its drivers down over the dead connection.
    _exit(EXIT_FAILURE);
    return 0;
}

void readEvents() {
    Display* display = _xwin.display;
    if (!display) {
        return;
    }
    // The frames' requests go to the server now; its answers and events are read when they came.
    XFlush(display);
    if (XEventsQueued(display, QueuedAfterReading) <= 0) {
        return;
    }
    // The window's new size, which the library's own handling passes over: the picture fits it.
    XEvent event;
    int width = 0, height = 0;
    while (_xwin.wm_window && XCheckTypedWindowEvent(display, _xwin.wm_window, ConfigureNotify, &event)) {
        width = event.xconfigure.width;
        height = event.xconfigure.height;
    }
    if (width > 0 && height > 0) {
        fitThePicture(width, height);
    }
    if (XEventsQueued(display, QueuedAlready) > 0) {
        _xwin_private_handle_input();
    }
}

} // namespace

const char* displayGoneLine() { return g_goneLine; }

void endWhenTheDisplayGoes() {
    const char* name = std::getenv("DISPLAY");
    std::snprintf(g_goneLine, sizeof g_goneLine,
                  "charge: the X display %s has gone away (its server ended or the session closed): the game ends\n",
                  name && *name ? name : "");
    // A write to the closed connection fails, and Xlib says so to the handler, rather than the
    // signal ending the game unsaid.
    signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(onDisplayGone);
}

void readTheDisplayQuietly() {
    XLOCK();
    _xwin_input_handler = readEvents;
    XUNLOCK();
}
