# The library reads allegro.cfg beside the binary first: the desktop build writes one there. It asks
# for a 320 x 240 window rather than the full-screen mode the library's autodetection picks first,
# and for a pace, the handheld's frame rate as docs/performance.md models it, rather than the
# desktop's thousands of frames a second. Both are cached options, kept until changed again. The
# handheld's build writes no such file, and has no code to read a pace: its frame rate is the pace.
option(CHARGE_WINDOW "Open a window on a desktop (set in allegro.cfg beside the game)" ON)
# The handheld's frame rate as the model gives it: the pace, unless the option sets another. Left
# empty, the option follows this when the model's figure changes.
set(CHARGE_MODELLED_FRAMES_PER_SECOND 101)
set(CHARGE_FRAMES_PER_SECOND "" CACHE STRING "Frames a second a desktop plays at, 1 to 1000, set in allegro.cfg \
beside the game; 0 plays unpaced; empty, the handheld's modelled ${CHARGE_MODELLED_FRAMES_PER_SECOND}")
set(pace "${CHARGE_FRAMES_PER_SECOND}")
if(pace STREQUAL "")
    set(pace ${CHARGE_MODELLED_FRAMES_PER_SECOND})
endif()
if(NOT pace MATCHES "^[0-9]+$" OR pace GREATER 1000)
    message(FATAL_ERROR "CHARGE_FRAMES_PER_SECOND is '${CHARGE_FRAMES_PER_SECOND}': give a whole number from 1 "
            "to 1000, or 0 to play unpaced")
endif()
set(config "")
if(CHARGE_WINDOW)
    string(APPEND config "[graphics]\n# -DCHARGE_WINDOW=OFF leaves this out: full screen.\ngfx_card = XWIN\n")
endif()
if(pace GREATER 0)
    string(APPEND config "[charge]\n# -DCHARGE_FRAMES_PER_SECOND=N sets it (0: unpaced, as fast as the machine goes).\n"
                         "frames_per_second = ${pace}\n")
endif()
if(config)
    file(WRITE ${CMAKE_BINARY_DIR}/allegro.cfg
         "# Written by charge's build each time it configures: set its options, not this file.\n${config}")
else()
    file(REMOVE ${CMAKE_BINARY_DIR}/allegro.cfg)
endif()
