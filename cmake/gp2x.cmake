# Cross-compiles charge for the GP2X handheld with its own toolchain (Open2x's GCC 4.0.2, C++98, as
# tools/handheld/toolchain/open2x-toolchain.sh builds it): ARM920T (ARMv4T), soft float, the old ARM ABI, and linked
# statically against the toolchain's glibc 2.3.5. Only the game, its package and the programs that
# draw frames without a screen are built here.
#
#   cmake -B build-gp2x -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x.cmake -DGP2X_PREFIX=<prefix>/bin/arm-open2x-linux-
#         [-DGP2X_ALLEGRO_PREFIX=/opt/gp2x/allegro]
#   cmake --build build-gp2x --target package-gp2x
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(GP2X_PREFIX "arm-open2x-linux-" CACHE STRING
    "Cross compiler prefix (arm-open2x-linux-, arm-gp2x-linux-, arm-linux-, or a path ending in one)")
set(GP2X_ALLEGRO_PREFIX "" CACHE PATH
    "Install prefix of the handheld's Allegro port; empty: ask gp2x-allegro-config")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GP2X_PREFIX GP2X_ALLEGRO_PREFIX)

# Name a missing compiler and what to do, rather than leave it to CMake's generic complaint.
foreach(tool gcc g++)
    string(MAKE_C_IDENTIFIER "GP2X_${tool}" var)
    find_program(${var} "${GP2X_PREFIX}${tool}")
    if(NOT ${var})
        message(FATAL_ERROR "cannot find the handheld's compiler ${GP2X_PREFIX}${tool}: build Open2x's "
                "toolchain with tools/handheld/toolchain/open2x-toolchain.sh (it prints where it put it) and pass "
                "-DGP2X_PREFIX=<that prefix>/bin/arm-open2x-linux-, or put a GP2X toolchain's bin/ on the "
                "PATH and pass -DGP2X_PREFIX=<its prefix, for example arm-gp2x-linux->")
    endif()
endforeach()
set(CMAKE_C_COMPILER "${GP2X_gcc}")
set(CMAKE_CXX_COMPILER "${GP2X_g__}")
set(CMAKE_C_FLAGS_INIT "-mcpu=arm920t -mtune=arm920t -msoft-float")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm920t -mtune=arm920t -msoft-float")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The game finds the handheld's Allegro 4.2 port through these instead of pkg-config; the config
# script is looked for beside the compiler first.
if(GP2X_ALLEGRO_PREFIX)
    set(CHARGE_ALLEGRO_CFLAGS "-I${GP2X_ALLEGRO_PREFIX}/include")
    set(CHARGE_ALLEGRO_LIBS "-L${GP2X_ALLEGRO_PREFIX}/lib -lalleg -lpthread -lm")
else()
    set(CHARGE_ALLEGRO_CONFIG gp2x-allegro-config)
    get_filename_component(CHARGE_ALLEGRO_CONFIG_HINTS "${GP2X_g__}" DIRECTORY)
endif()

# C++98 only, no tests (they need this machine's X server) and no host tools.
set(CHARGE_HANDHELD ON)
set(CHARGE_TESTS OFF CACHE BOOL "Build the tests" FORCE)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
