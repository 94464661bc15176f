// The desktop build's options, which cmake/desktop_config.cmake gives the compiler: the pace, and
// whether to open a window. Compiled without them, the game plays unpaced in a window.
#ifndef CHARGE_BUILD_OPTIONS_H
#define CHARGE_BUILD_OPTIONS_H

#ifndef CHARGE_BUILD_FRAMES_PER_SECOND
#define CHARGE_BUILD_FRAMES_PER_SECOND 0
#endif
#ifndef CHARGE_BUILD_WINDOWED
#define CHARGE_BUILD_WINDOWED 1
#endif

#endif
