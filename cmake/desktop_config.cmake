# A desktop's build options, built into the game as its defaults: a 320 x 240 window rather than the
# full-screen mode the library's autodetection picks first, and a pace, the handheld's frame rate as
# docs/performance.md models it, rather than the desktop's thousands of frames a second. Both are
# cached options, kept until changed again. They are given to the compiler (src/build_options.h),
# not written into an allegro.cfg beside the binary: the library reads only the first configuration file it finds, and one beside
# the binary would hide the player's own ~/.allegrorc or ~/allegro.cfg, where the player's
# [charge] frames_per_second and [graphics] gfx_card still take the build's place. The handheld's
# build has no code to read a pace: its frame rate is the pace.
option(CHARGE_WINDOW "Open a window on a desktop, unless the player's allegro.cfg names a gfx_card" ON)
# The handheld's frame rate as the model gives it, its middle for the F100: the pace, unless the
# option sets another. Left empty, the option follows this when the model's figure changes.
set(CHARGE_MODELLED_FRAMES_PER_SECOND 66)
set(CHARGE_FRAMES_PER_SECOND "" CACHE STRING "Frames a second a desktop plays at unless the player's allegro.cfg \
says, 1 to 1000; 0 plays unpaced; empty, the handheld's modelled ${CHARGE_MODELLED_FRAMES_PER_SECOND}")
set(pace "${CHARGE_FRAMES_PER_SECOND}")
if(pace STREQUAL "")
    set(pace ${CHARGE_MODELLED_FRAMES_PER_SECOND})
endif()
if(NOT pace MATCHES "^[0-9]+$" OR pace GREATER 1000)
    message(FATAL_ERROR "CHARGE_FRAMES_PER_SECOND is '${CHARGE_FRAMES_PER_SECOND}': give a whole number from 1 "
            "to 1000, or 0 to play unpaced")
endif()
if(CHARGE_WINDOW)
    set(windowed 1)
else()
    set(windowed 0)
endif()
target_compile_definitions(platform PRIVATE CHARGE_BUILD_FRAMES_PER_SECOND=${pace} CHARGE_BUILD_WINDOWED=${windowed})
# Builds before this one wrote an allegro.cfg beside the game, which would hide the player's.
file(REMOVE ${CMAKE_BINARY_DIR}/allegro.cfg)
