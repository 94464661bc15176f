// The screen scaled within the library's own driver model: set_gfx_mode finds, in place of each of
// the library's X drivers, a copy whose init opens the library's X window and hands back a memory
// bitmap of the size asked, and whose exit closes the real screen again. The library then calls
// both itself, on every way the screen is shut (allegro_exit, its atexit, its own signal handlers),
// and the game's screen, SCREEN_W and SCREEN_H are the size it asked for.
//
// What the window shows is the copy's own: an image of the picture in the X server's pixel format,
// of which only the rows and columns that changed since the last blit are widened and put, once a
// blit (most frames differ in the counter alone). Its colours are the library's: each 16-bit colour
// as the library's own X driver converts it, read back from the library's image once, so the
// picture is the one the library would show, pixel for pixel.
#include "scaled_screen.h"

#include <allegro.h>
#include <xalleg.h>
#include <X11/Xatom.h>
#include <stdint.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

namespace {

// Every colour of a 15- or 16-bit screen.
enum { COLOURS = 1 << 16 };

// The rows of the colour table drawn into the library's screen to read back: 205 rows of the game's
// 320 pixels hold all 65,536 colours.
enum { TABLE_WIDTH = 320, TABLE_HEIGHT = (COLOURS + TABLE_WIDTH - 1) / TABLE_WIDTH };

// One of the library's X drivers and the copy of it set_gfx_mode finds in its place.
struct ScaledDriver {
    int id;
    GFX_DRIVER* real;
    GFX_DRIVER own;
    int scale;
    bool fullScreen;
    BITMAP* (*open)(int w, int h, int vw, int vh, int depth);
};

// The screen open through a copy, and the picture the window shows.
struct Shown {
    GFX_DRIVER* real;
    BITMAP* screen;   // the library's own
    BITMAP* standIn;  // the game's; NULL: the library's screen itself is the game's, unscaled
    BITMAP* last;     // what the picture shows now, at the game's size
    unsigned long* colours;
    XImage* image;    // the picture, in the X server's pixel format
    int scale;
    int windowWidth, windowHeight;
    bool fullScreen;
    int savedX, savedY, savedWidth, savedHeight; // the window before it went full screen
};

Shown g_shown;

void forget() {
    std::memset(&g_shown, 0, sizeof g_shown);
    g_shown.scale = 1;
}

// The stand-in's table: a memory bitmap's, with the blits onto it shown scaled.
GFX_VTABLE g_standInVtable;
void (*g_memoryBlit)(BITMAP*, BITMAP*, int, int, int, int, int, int) = NULL;

// The library's own redrawing of its window, put back when the screen closes.
void (*g_libraryRedraw)(int, int, int, int) = NULL;

void drawNothing(int, int, int, int) {}

Display* display() { return _xwin.display; }

bool nativeOrder(const XImage* image) {
    const uint16_t one = 1;
    const bool littleEndian = *reinterpret_cast<const unsigned char*>(&one) == 1;
    return image->byte_order == (littleEndian ? LSBFirst : MSBFirst);
}

// Each pixel of the game's row Y, from X for W, becomes an N x N square of the image's.
template <typename Pixel>
void widenRow(XImage* image, const uint16_t* from, const unsigned long* colours, int x, int y, int w, int n) {
    char* firstRow = image->data + static_cast<size_t>(y) * n * image->bytes_per_line;
    Pixel* to = reinterpret_cast<Pixel*>(firstRow) + x * n;
    for (int i = 0; i < w; ++i) {
        const Pixel p = static_cast<Pixel>(colours[from[i]]);
        for (int k = 0; k < n; ++k) {
            *to++ = p;
        }
    }
    const size_t rowBytes = static_cast<size_t>(w) * n * sizeof(Pixel);
    for (int k = 1; k < n; ++k) {
        std::memcpy(firstRow + k * image->bytes_per_line + x * n * sizeof(Pixel), firstRow + x * n * sizeof(Pixel),
                    rowBytes);
    }
}

// Any other pixel format, as Xlib writes it.
void widenRowSlowly(XImage* image, const uint16_t* from, const unsigned long* colours, int x, int y, int w, int n) {
    for (int i = 0; i < w; ++i) {
        const unsigned long p = colours[from[i]];
        for (int dy = 0; dy < n; ++dy) {
            for (int dx = 0; dx < n; ++dx) {
                XPutPixel(image, (x + i) * n + dx, y * n + dy, p);
            }
        }
    }
}

// The game's pixels of the rectangle at (X, Y), W x H, from LAST into the image, widened.
void widen(int x, int y, int w, int h) {
    XImage* image = g_shown.image;
    const int n = g_shown.scale;
    const bool fast = nativeOrder(image);
    for (int row = y; row < y + h; ++row) {
        const uint16_t* from = reinterpret_cast<const uint16_t*>(g_shown.last->line[row]) + x;
        if (fast && image->bits_per_pixel == 32) {
            widenRow<uint32_t>(image, from, g_shown.colours, x, row, w, n);
        } else if (fast && image->bits_per_pixel == 16) {
            widenRow<uint16_t>(image, from, g_shown.colours, x, row, w, n);
        } else if (image->bits_per_pixel == 8) {
            widenRow<uint8_t>(image, from, g_shown.colours, x, row, w, n);
        } else {
            widenRowSlowly(image, from, g_shown.colours, x, row, w, n);
        }
    }
}

// The image's rectangle at (X, Y), W x H in the game's pixels, to the window.
void put(int x, int y, int w, int h) {
    const int n = g_shown.scale;
    XPutImage(display(), _xwin.window, _xwin.gc, g_shown.image, x * n, y * n, x * n, y * n, w * n, h * n);
}

// The window exposed: its rectangle in the window's pixels, again from the image.
void redraw(int x, int y, int w, int h) {
    XImage* image = g_shown.image;
    if (!image || x >= image->width || y >= image->height) {
        return;
    }
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (w > image->width - x) {
        w = image->width - x;
    }
    if (h > image->height - y) {
        h = image->height - y;
    }
    if (w > 0 && h > 0) {
        XPutImage(display(), _xwin.window, _xwin.gc, image, x, y, x, y, w, h);
    }
}

// The first and last pixel in which the rows P and Q, W long, differ; false when none does.
bool differingColumns(const uint16_t* p, const uint16_t* q, int w, int& first, int& last) {
    if (std::memcmp(p, q, static_cast<size_t>(w) * sizeof *p) == 0) {
        return false;
    }
    int i = 0;
    while (p[i] == q[i]) {
        ++i;
    }
    int j = w - 1;
    while (p[j] == q[j]) {
        --j;
    }
    first = i;
    last = j;
    return true;
}

const uint16_t* rowOf(BITMAP* bitmap, int y, int x) { return reinterpret_cast<const uint16_t*>(bitmap->line[y]) + x; }

// What changed in SOURCE's W x H at (SX, SY), bound for the stand-in's (DX, DY), since the picture
// last showed it: taken into the stand-in and into LAST, widened and put, a band of rows at a time,
// each as wide as its changes. What did not change is not copied at all.
void showChanges(BITMAP* source, int sx, int sy, int dx, int dy, int w, int h) {
    int bandTop = -1, left = 0, right = 0;
    for (int row = 0; row <= h; ++row) {
        int first = 0, last = 0;
        const bool changed =
            row < h && differingColumns(rowOf(source, sy + row, sx), rowOf(g_shown.last, dy + row, dx), w, first, last);
        if (changed) {
            const size_t bytes = static_cast<size_t>(last - first + 1) * sizeof(uint16_t);
            std::memcpy(g_shown.last->line[dy + row] + (dx + first) * sizeof(uint16_t), rowOf(source, sy + row, sx + first),
                        bytes);
            std::memcpy(g_shown.standIn->line[dy + row] + (dx + first) * sizeof(uint16_t),
                        rowOf(source, sy + row, sx + first), bytes);
            if (bandTop < 0) {
                bandTop = row;
                left = first;
                right = last;
            } else {
                left = first < left ? first : left;
                right = last > right ? last : right;
            }
        } else if (bandTop >= 0) {
            widen(dx + left, dy + bandTop, right - left + 1, row - bandTop);
            put(dx + left, dy + bandTop, right - left + 1, row - bandTop);
            bandTop = -1;
        }
    }
}

// What a blit onto the stand-in does: the window shows what changed, and the stand-in takes it. The
// stand-in is only ever drawn on by blits, so what did not change there is as the source has it.
void showScaled(BITMAP* source, BITMAP* dest, int sx, int sy, int dx, int dy, int w, int h) {
    if (dest != g_shown.standIn || !g_shown.image || bitmap_color_depth(source) != bitmap_color_depth(dest) ||
        is_video_bitmap(source) || source == dest) {
        g_memoryBlit(source, dest, sx, sy, dx, dy, w, h);
        if (dest == g_shown.standIn && g_shown.image) {
            XLOCK();
            showChanges(dest, dx, dy, dx, dy, w, h);
            XFlush(display());
            XUNLOCK();
        }
        return;
    }
    XLOCK();
    showChanges(source, sx, sy, dx, dy, w, h);
    XFlush(display());
    XUNLOCK();
}

// An image of the picture at the scale, its pixels the server's; NULL when there is no memory.
XImage* imageAt(int scale) {
    const int width = g_shown.last->w * scale, height = g_shown.last->h * scale;
    XImage* image = XCreateImage(display(), _xwin.visual, _xwin.window_depth, ZPixmap, 0, NULL, width, height, 32, 0);
    if (!image) {
        return NULL;
    }
    image->data = static_cast<char*>(malloc(static_cast<size_t>(image->bytes_per_line) * height));
    if (!image->data) {
        XDestroyImage(image);
        return NULL;
    }
    return image;
}

// The picture at the largest whole scale that fits the window, centred in it: the library's window
// that shows it is moved and sized to it, and the window's own black shows around it.
void layOut() {
    const int w = g_shown.last->w, h = g_shown.last->h;
    const int n = fullScreenScaleFitting(g_shown.windowWidth, g_shown.windowHeight, w, h);
    if (n != g_shown.scale || !g_shown.image) {
        XImage* image = imageAt(n);
        if (!image) {
            return; // the picture stays as it was
        }
        if (g_shown.image) {
            XDestroyImage(g_shown.image);
        }
        g_shown.image = image;
        g_shown.scale = n;
        widen(0, 0, w, h);
    }
    XMoveResizeWindow(display(), _xwin.window, (g_shown.windowWidth - w * n) / 2, (g_shown.windowHeight - h * n) / 2,
                      w * n, h * n);
    put(0, 0, w, h);
}

// Each colour of the game's depth as the library's X driver shows it: drawn into the library's own
// screen, its redrawing held off, and read back from its image.
unsigned long* libraryColours(BITMAP* screen, int depth) {
    unsigned long* colours = static_cast<unsigned long*>(malloc(COLOURS * sizeof(unsigned long)));
    BITMAP* table = create_bitmap_ex(depth, TABLE_WIDTH, TABLE_HEIGHT);
    if (!colours || !table || screen->w < TABLE_WIDTH || screen->h < TABLE_HEIGHT) {
        free(colours);
        destroy_bitmap(table);
        return NULL;
    }
    for (int i = 0; i < TABLE_WIDTH * TABLE_HEIGHT; ++i) {
        reinterpret_cast<uint16_t*>(table->line[i / TABLE_WIDTH])[i % TABLE_WIDTH] = static_cast<uint16_t>(i);
    }
    XLOCK();
    _xwin_window_redrawer = drawNothing;
    blit(table, screen, 0, 0, 0, 0, TABLE_WIDTH, TABLE_HEIGHT);
    for (int i = 0; i < COLOURS; ++i) {
        colours[i] = XGetPixel(_xwin.ximage, i % TABLE_WIDTH, i / TABLE_WIDTH);
    }
    _xwin_window_redrawer = g_libraryRedraw;
    XUNLOCK();
    destroy_bitmap(table);
    return colours;
}

// The window resizable from the game's size up, so that a window manager may maximise it.
void letTheWindowGrow(int w, int h) {
    if (XSizeHints* hints = XAllocSizeHints()) {
        hints->flags = PMinSize | PBaseSize;
        hints->min_width = hints->base_width = w;
        hints->min_height = hints->base_height = h;
        XSetWMNormalHints(display(), _xwin.wm_window, hints);
        XFree(hints);
    }
}

void release(Shown& shown) {
    if (shown.image) {
        XDestroyImage(shown.image);
    }
    free(shown.colours);
    destroy_bitmap(shown.last);
}

void closeScaled(BITMAP* bitmap) {
    XLOCK();
    Shown shown = g_shown;
    forget();
    if (shown.standIn) {
        _xwin_window_redrawer = g_libraryRedraw;
        // The library sizes its window again when it next opens, but does not move it.
        XMoveWindow(display(), _xwin.window, 0, 0);
    }
    XUNLOCK();
    // The library destroys the bitmap it was given, the stand-in, itself.
    shown.real->exit(shown.standIn ? shown.screen : bitmap);
    if (shown.standIn) {
        release(shown);
        destroy_bitmap(shown.screen);
    }
}

// The copy takes the real driver's fields once its screen is open, keeping its own entry points, its
// name as set_gfx_mode gave it, and the size the game asked for.
void becomeTheReal(ScaledDriver& s, int scale) {
    GFX_DRIVER& own = s.own;
    const char* name = own.name;
    own = *s.real;
    own.name = name;
    own.init = s.open;
    own.exit = closeScaled;
    own.w = s.real->w / scale;
    own.h = s.real->h / scale;
}

BITMAP* openUnscaled(ScaledDriver& s, int w, int h, int vw, int vh, int depth) {
    BITMAP* real = s.real->init(w, h, vw, vh, depth);
    if (real) {
        becomeTheReal(s, 1);
        forget();
        g_shown.real = s.real;
        g_shown.screen = real;
    }
    return real;
}

BITMAP* openScaled(ScaledDriver& s, int w, int h, int vw, int vh, int depth) {
    // Only 15- and 16-bit colours have a table; any other depth plays as the library has it.
    if (depth != 15 && depth != 16) {
        return openUnscaled(s, w, h, vw, vh, depth);
    }
    const int n = s.scale;
    BITMAP* real = s.real->init(w * n, h * n, vw * n, vh * n, depth);
    if (!real && n > 1) {
        std::fprintf(stderr, "charge: cannot show the screen %d times as large (%s): showing it at %d x %d\n", n,
                     allegro_error, w, h);
        s.scale = 1;
        return openScaled(s, w, h, vw, vh, depth);
    }
    if (!real) {
        return NULL;
    }
    becomeTheReal(s, n);
    g_libraryRedraw = _xwin_window_redrawer;
    BITMAP* standIn = create_bitmap_ex(depth, s.own.w, s.own.h);
    BITMAP* last = create_bitmap_ex(depth, s.own.w, s.own.h);
    unsigned long* colours = libraryColours(real, depth);
    if (!standIn || !last || !colours) {
        destroy_bitmap(standIn);
        destroy_bitmap(last);
        free(colours);
        s.real->exit(real);
        destroy_bitmap(real);
        std::strcpy(allegro_error, "Not enough memory");
        return NULL;
    }
    g_memoryBlit = standIn->vtable->blit_to_self;
    g_standInVtable = *standIn->vtable;
    // A memory bitmap takes a memory bitmap's blit as blit_to_self.
    g_standInVtable.blit_to_self = showScaled;
    g_standInVtable.blit_from_memory = showScaled;
    g_standInVtable.blit_from_system = showScaled;
    standIn->vtable = &g_standInVtable;
    clear_bitmap(standIn);
    clear_bitmap(last);
    XLOCK();
    forget();
    g_shown.real = s.real;
    g_shown.screen = real;
    g_shown.standIn = standIn;
    g_shown.last = last;
    g_shown.colours = colours;
    g_shown.scale = 0;
    g_shown.windowWidth = w * n;
    g_shown.windowHeight = h * n;
    _xwin_window_redrawer = redraw;
    letTheWindowGrow(w, h);
    layOut();
    XUNLOCK();
    if (!g_shown.image) {
        closeScaled(standIn);
        std::strcpy(allegro_error, "Not enough memory");
        return NULL;
    }
    if (s.fullScreen) {
        XLOCK();
        toggleFullScreen();
        XUNLOCK();
    }
    return standIn;
}

ScaledDriver g_drivers[2];

BITMAP* openWindow(int w, int h, int vw, int vh, int depth) { return openScaled(g_drivers[0], w, h, vw, vh, depth); }

BITMAP* openFullScreen(int w, int h, int vw, int vh, int depth) {
    return openScaled(g_drivers[1], w, h, vw, vh, depth);
}

// Both copies open the library's X window: the full-screen one then makes it full screen.
void point(_DRIVER_INFO& entry, ScaledDriver& s, GFX_DRIVER* window, int scale) {
    s.real = window;
    s.scale = scale;
    // An open screen keeps the copy it was opened through until it closes.
    if (gfx_driver != &s.own) {
        s.own = *static_cast<GFX_DRIVER*>(entry.driver == &s.own ? s.real : entry.driver);
        s.own.init = s.open;
        s.own.exit = closeScaled;
    }
    entry.driver = &s.own;
}

// Whether a window manager that makes windows full screen runs (the EWMH's way of saying so).
bool aManagerMakesItFullScreen(Atom fullScreen) {
    Display* d = display();
    const Window root = DefaultRootWindow(d);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    bool managed = false;
    if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success && data) {
        managed = count == 1;
        XFree(data);
    }
    data = NULL;
    bool supported = false;
    if (managed && XGetWindowProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM, &type,
                                      &format, &count, &after, &data) == Success && data) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !supported; ++i) {
            supported = atoms[i] == fullScreen;
        }
        XFree(data);
    }
    return supported;
}

} // namespace

int windowScaleFitting(int desktopWidth, int desktopHeight, int width, int height) {
    int n = desktopHeight * 3 / (4 * height);
    if (n > desktopWidth / width) {
        n = desktopWidth / width;
    }
    return n > 1 ? n : 1;
}

int fullScreenScaleFitting(int screenWidth, int screenHeight, int width, int height) {
    int n = screenHeight / height;
    if (n > screenWidth / width) {
        n = screenWidth / width;
    }
    return n > 1 ? n : 1;
}

void scaleScreens(int window, int full) {
    g_drivers[0].id = GFX_XWINDOWS;
    g_drivers[0].open = openWindow;
    g_drivers[0].fullScreen = false;
    g_drivers[1].id = GFX_XWINDOWS_FULLSCREEN;
    g_drivers[1].open = openFullScreen;
    g_drivers[1].fullScreen = true;
    const int scales[2] = {window, full};
    _DRIVER_INFO* list = system_driver->gfx_drivers ? system_driver->gfx_drivers() : _gfx_driver_list;
    GFX_DRIVER* windowed = NULL;
    for (_DRIVER_INFO* entry = list; entry && entry->driver; ++entry) {
        if (entry->id == GFX_XWINDOWS) {
            windowed = entry->driver == &g_drivers[0].own ? g_drivers[0].real : static_cast<GFX_DRIVER*>(entry->driver);
        }
    }
    for (_DRIVER_INFO* entry = list; windowed && entry && entry->driver; ++entry) {
        for (int i = 0; i < 2; ++i) {
            if (entry->id == g_drivers[i].id) {
                point(*entry, g_drivers[i], windowed, scales[i]);
            }
        }
    }
}

void fitThePicture(int width, int height) {
    if (!g_shown.standIn || (width == g_shown.windowWidth && height == g_shown.windowHeight)) {
        return;
    }
    g_shown.windowWidth = width;
    g_shown.windowHeight = height;
    layOut();
}

void toggleFullScreen() {
    if (!g_shown.standIn) {
        return;
    }
    Display* d = display();
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    if (aManagerMakesItFullScreen(fullScreen)) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = _xwin.wm_window;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // _NET_WM_STATE_TOGGLE
        event.xclient.data.l[1] = static_cast<long>(fullScreen);
        event.xclient.data.l[3] = 1; // from an application
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else if (!g_shown.fullScreen) {
        // No manager to ask: the window covers the screen itself, on top.
        Window root, child;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(d, _xwin.wm_window, &root, &x, &y, &width, &height, &border, &depth);
        XTranslateCoordinates(d, _xwin.wm_window, root, 0, 0, &x, &y, &child);
        g_shown.savedX = x;
        g_shown.savedY = y;
        g_shown.savedWidth = static_cast<int>(width);
        g_shown.savedHeight = static_cast<int>(height);
        XMoveResizeWindow(d, _xwin.wm_window, 0, 0, DisplayWidth(d, _xwin.screen), DisplayHeight(d, _xwin.screen));
        XRaiseWindow(d, _xwin.wm_window);
    } else {
        XMoveResizeWindow(d, _xwin.wm_window, g_shown.savedX, g_shown.savedY, g_shown.savedWidth, g_shown.savedHeight);
    }
    g_shown.fullScreen = !g_shown.fullScreen;
    XFlush(d);
}
