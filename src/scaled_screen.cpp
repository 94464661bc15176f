// The screen scaled within the library's own driver model: set_gfx_mode finds, in place of each of
// the library's X drivers, a copy whose init opens the real driver's screen N times as large and
// hands back a memory bitmap of the size asked, and whose exit closes the real screen again. The
// library then calls both itself, on every way the screen is shut (allegro_exit, its atexit, its
// own signal handlers), and the game's screen, SCREEN_W and SCREEN_H are the size it asked for.
#include "scaled_screen.h"

#include <allegro.h>
#include <stdint.h>

#include <cstdio>
#include <cstring>

namespace {

// One of the library's X drivers and the copy of it set_gfx_mode finds in its place.
struct ScaledDriver {
    int id;
    GFX_DRIVER* real;
    GFX_DRIVER own;
    int scale;
    BITMAP* (*open)(int w, int h, int vw, int vh, int depth);
};

// The screen open through a copy: the real driver's, the frame at its size, and the scale.
struct Shown {
    GFX_DRIVER* real;
    BITMAP* screen;
    BITMAP* frame; // NULL: the real screen itself is the game's, unscaled
    BITMAP* standIn;
    int scale;
};

Shown g_shown = {NULL, NULL, NULL, NULL, 1};

// The stand-in's table: a memory bitmap's, with the blits onto it shown scaled.
GFX_VTABLE g_standInVtable;
void (*g_memoryBlit)(BITMAP*, BITMAP*, int, int, int, int, int, int) = NULL;

// Each pixel of SMALL's W x H at (X, Y) becomes an N x N square of BIG's.
template <typename Pixel>
void widen(BITMAP* big, BITMAP* small, int x, int y, int w, int h, int n) {
    const size_t rowBytes = static_cast<size_t>(w) * n * sizeof(Pixel);
    for (int row = y; row < y + h; ++row) {
        const Pixel* from = reinterpret_cast<const Pixel*>(small->line[row]) + x;
        Pixel* first = reinterpret_cast<Pixel*>(big->line[row * n]) + x * n;
        Pixel* to = first;
        for (int i = 0; i < w; ++i) {
            const Pixel p = from[i];
            for (int k = 0; k < n; ++k) {
                *to++ = p;
            }
        }
        for (int k = 1; k < n; ++k) {
            std::memcpy(reinterpret_cast<Pixel*>(big->line[row * n + k]) + x * n, first, rowBytes);
        }
    }
}

struct Pixel24 {
    unsigned char bytes[3];
};

// What a blit onto the stand-in does: the stand-in takes the pixels, and the real screen shows them
// scaled, in one blit of the library's so that its driver updates the window once.
void showScaled(BITMAP* source, BITMAP* dest, int sx, int sy, int dx, int dy, int w, int h) {
    g_memoryBlit(source, dest, sx, sy, dx, dy, w, h);
    if (dest != g_shown.standIn || !g_shown.frame) {
        return;
    }
    const int n = g_shown.scale;
    switch (bitmap_color_depth(dest)) {
    case 8:
        widen<uint8_t>(g_shown.frame, dest, dx, dy, w, h, n);
        break;
    case 15:
    case 16:
        widen<uint16_t>(g_shown.frame, dest, dx, dy, w, h, n);
        break;
    case 24:
        widen<Pixel24>(g_shown.frame, dest, dx, dy, w, h, n);
        break;
    default:
        widen<uint32_t>(g_shown.frame, dest, dx, dy, w, h, n);
        break;
    }
    blit(g_shown.frame, g_shown.screen, dx * n, dy * n, dx * n, dy * n, w * n, h * n);
}

void closeScaled(BITMAP* bitmap) {
    const Shown shown = g_shown;
    const Shown closed = {NULL, NULL, NULL, NULL, 1};
    g_shown = closed;
    // The library destroys the bitmap it was given, the stand-in, itself.
    shown.real->exit(shown.frame ? shown.screen : bitmap);
    if (shown.frame) {
        destroy_bitmap(shown.frame);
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

BITMAP* openScaled(ScaledDriver& s, int w, int h, int vw, int vh, int depth) {
    const int n = s.scale;
    BITMAP* real = s.real->init(w * n, h * n, vw * n, vh * n, depth);
    if (!real) {
        char why[ALLEGRO_ERROR_SIZE];
        std::strcpy(why, allegro_error);
        real = s.real->init(w, h, vw, vh, depth);
        if (!real) {
            return NULL;
        }
        std::fprintf(stderr, "charge: cannot show the screen %d times as large (%s): showing it at %d x %d\n", n, why,
                     s.real->w, s.real->h);
        becomeTheReal(s, 1);
        const Shown unscaled = {s.real, real, NULL, NULL, 1};
        g_shown = unscaled;
        return real;
    }
    becomeTheReal(s, n);
    BITMAP* standIn = create_bitmap_ex(depth, s.own.w, s.own.h);
    BITMAP* frame = create_bitmap_ex(depth, s.own.w * n, s.own.h * n);
    if (!standIn || !frame) {
        destroy_bitmap(standIn);
        destroy_bitmap(frame);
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
    clear_bitmap(real);
    clear_bitmap(frame);
    const Shown shown = {s.real, real, frame, standIn, n};
    g_shown = shown;
    return standIn;
}

ScaledDriver g_drivers[2];

BITMAP* openWindow(int w, int h, int vw, int vh, int depth) { return openScaled(g_drivers[0], w, h, vw, vh, depth); }

BITMAP* openFullScreen(int w, int h, int vw, int vh, int depth) {
    return openScaled(g_drivers[1], w, h, vw, vh, depth);
}

void point(_DRIVER_INFO& entry, ScaledDriver& s, int scale) {
    if (entry.driver != &s.own) {
        s.real = static_cast<GFX_DRIVER*>(entry.driver);
    }
    s.scale = scale;
    // An open screen keeps the copy it was opened through until it closes.
    if (scale > 1 && gfx_driver != &s.own) {
        s.own = *s.real;
        s.own.init = s.open;
        s.own.exit = closeScaled;
    }
    entry.driver = scale > 1 ? &s.own : s.real;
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
    g_drivers[1].id = GFX_XWINDOWS_FULLSCREEN;
    g_drivers[1].open = openFullScreen;
    const int scales[2] = {window, full};
    _DRIVER_INFO* list = system_driver->gfx_drivers ? system_driver->gfx_drivers() : _gfx_driver_list;
    for (_DRIVER_INFO* entry = list; entry && entry->driver; ++entry) {
        for (int i = 0; i < 2; ++i) {
            if (entry->id == g_drivers[i].id) {
                point(*entry, g_drivers[i], scales[i]);
            }
        }
    }
}
