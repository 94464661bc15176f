# Debian's armel cross compiler against a private sysroot made by tools/handheld/toolchain/arm-sysroot.sh; tests run
# under qemu-arm. Checks the game's own code on 32-bit little-endian ARM Linux.
# cmake -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/armel-debian.cmake -DARMEL_SYSROOT=<dir>/root
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARMEL_SYSROOT)

if(NOT ARMEL_SYSROOT)
    message(FATAL_ERROR "set ARMEL_SYSROOT to the root made by tools/handheld/toolchain/arm-sysroot.sh")
endif()
set(armel_libs "${ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi")

# The handheld's processor, as far as Debian's armel libraries allow.
set(CMAKE_C_FLAGS_INIT "-mcpu=arm920t -mtune=arm920t -msoft-float")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm920t -mtune=arm920t -msoft-float")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${armel_libs}")

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi "${ARMEL_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ARMEL_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${armel_libs}/pkgconfig")

# qemu opens absolute paths in the sysroot first, so the loader and the libraries come from there.
# It does not do so for stat(), which the library uses to find its sound modules: the tests are
# told that sound may be missing here.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L "${ARMEL_SYSROOT}"
    -E LD_LIBRARY_PATH=/lib/arm-linux-gnueabi:/usr/lib/arm-linux-gnueabi
    -E CHARGE_TEST_WITHOUT_SOUND=1)
