// A desktop's screen, scaled: the game asks for and draws a 320 x 240 screen, and the desktop shows
// it N times as large, each pixel an N x N square, centred in its window on black. Built only for a
// desktop. The window opens N times as large, with N the largest that fits in three quarters of the
// desktop's height unless the library's configuration file (the player's ~/.allegrorc or
// ~/allegro.cfg) says:
//   [charge]
//   window_scale = N
// Whatever size the window then takes (a window manager's maximise or full screen, F11 or
// Alt+Enter), the picture is the largest whole N that fits in it, centred, black around it.
#ifndef CHARGE_SCALED_SCREEN_H
#define CHARGE_SCALED_SCREEN_H

// A window 16 times the game's, 5120 x 3840, is larger than any desktop of today; X's own limit is
// 32767 pixels a side.
enum { MAX_WINDOW_SCALE = 16 };

// The largest whole N at which a W x H screen fits in three quarters of a desktop's height and in
// its width; at least 1.
int windowScaleFitting(int desktopWidth, int desktopHeight, int width, int height);

// The largest whole N at which a W x H screen fits in a full screen, or in a window of that size;
// at least 1.
int fullScreenScaleFitting(int screenWidth, int screenHeight, int width, int height);

// From the next set_gfx_mode on, the library's X window opens WINDOW times the size asked, and its
// full-screen mode is the same window made full screen; the game's screen stays the size it asked
// for, and each blit to it shows scaled, only what changed since the last. Only after allegro_init
// on X; the library's shut-down of the screen, on every path, puts its own drivers back.
void scaleScreens(int window, int full);

// On the library's X event thread, with its X lock held: the game's window is now W x H, and the
// picture is laid out in it again.
void fitThePicture(int width, int height);

// On the library's X event thread, with its X lock held: the window goes full screen, or back to the
// window it was (F11, Alt+Enter).
void toggleFullScreen();

#endif
