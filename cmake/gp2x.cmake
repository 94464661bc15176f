# Cross-compiles charge for the GP2X handheld: ARM920T (ARMv4T), soft float, and linked statically,
# since the firmware's C library is older than any of today's toolchains expect.
#
#   cmake -B build-gp2x -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x.cmake [-DGP2X_PREFIX=arm-gp2x-linux-]
#         [-DGP2X_ALLEGRO_PREFIX=/opt/gp2x/allegro]
#   cmake --build build-gp2x --target package-gp2x
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(GP2X_PREFIX "arm-open2x-linux-" CACHE STRING
    "Cross compiler prefix (arm-open2x-linux-, arm-gp2x-linux-, arm-linux-, ...)")
set(GP2X_ALLEGRO_PREFIX "" CACHE PATH
    "Install prefix of the handheld's Allegro port; empty: ask gp2x-allegro-config")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GP2X_PREFIX GP2X_ALLEGRO_PREFIX)

set(CMAKE_C_COMPILER "${GP2X_PREFIX}gcc")
set(CMAKE_CXX_COMPILER "${GP2X_PREFIX}g++")
set(CMAKE_C_FLAGS_INIT "-mcpu=arm920t -mtune=arm920t -msoft-float")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm920t -mtune=arm920t -msoft-float")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The game finds the handheld's Allegro 4.2 port through these instead of pkg-config.
if(GP2X_ALLEGRO_PREFIX)
    set(CHARGE_ALLEGRO_CFLAGS "-I${GP2X_ALLEGRO_PREFIX}/include")
    set(CHARGE_ALLEGRO_LIBS "-L${GP2X_ALLEGRO_PREFIX}/lib -lalleg -lpthread -lm")
else()
    set(CHARGE_ALLEGRO_CONFIG gp2x-allegro-config)
endif()

# Only the game and its package are built: the tests need this machine's X server.
set(CHARGE_TESTS OFF CACHE BOOL "Build the tests" FORCE)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
