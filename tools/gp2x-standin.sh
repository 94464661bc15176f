#!/usr/bin/env bash
# Makes a stand-in for the handheld's toolchain in DIR, for rehearsing its build on this machine:
#   DIR/bin/arm-rehearsal-linux-gcc, -g++  Debian's arm-linux-gnueabi compiler dressed as GCC 4.1.2:
#       it says 4.1.2 to CMake, compiles C++ as gnu++98 (C as gnu99) with anything newer an error,
#       and refuses the options GCC 4.1 did not have;
#   DIR/allegro                            a static Allegro 4.4 for -mcpu=arm920t, built from
#       Debian's source package with the handheld port's kind of drivers: Linux console and
#       framebuffer, OSS sound, no X, no modules;
#   DIR/bin/gp2x-allegro-config            the port's config script, pointing at DIR/allegro.
# Kept between runs; made again when this script or tools/allegro-build.sh changes.
# Usage: tools/gp2x-standin.sh DIR
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: $0 DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stamp="$dir/.made-by"
me=$(cat tools/gp2x-standin.sh tools/allegro-build.sh | sha256sum | cut -d" " -f1)
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$me" ] && exit 0

rm -rf "$dir/bin"
mkdir -p "$dir/bin"

for lang in gcc g++; do
    cat >"$dir/bin/arm-rehearsal-linux-$lang" <<WRAPPER
#!/usr/bin/env bash
# Stand-in for the handheld's $lang 4.1.2 (made by tools/gp2x-standin.sh).
real=arm-linux-gnueabi-$lang
lang=$lang
WRAPPER
    cat >>"$dir/bin/arm-rehearsal-linux-$lang" <<'WRAPPER'
refuse() {
    echo "$(basename "$0"): error: unrecognized command line option \"$1\" (GCC 4.1.2 has no such option)" >&2
    exit 1
}
for arg in "$@"; do
    case $arg in
        --version) echo "$(basename "$0") (GCC) 4.1.2 (rehearsal stand-in for the GP2X toolchain)"; exit 0 ;;
        -dumpversion | -dumpfullversion) echo 4.1.2; exit 0 ;;
        -std=c89 | -std=c90 | -std=gnu89 | -std=gnu90 | -std=iso9899:* | -std=c99 | -std=gnu99 | -std=c9x | \
            -std=gnu9x | -std=c++98 | -std=gnu++98) ;;
        -std=*) refuse "$arg" ;;
        # Options that came after GCC 4.1 and that build systems of today like to pass.
        -Wpedantic | -Werror=* | -Wno-error=* | -fdiagnostics-color* | -fstack-protector-strong | \
            -fstack-protector-explicit | -fsanitize* | -flto* | -Og | -fmax-errors=* | -static-libstdc++ | \
            --sysroot* | -print-sysroot | -fdebug-prefix-map=* | -ffile-prefix-map=* | -fmacro-prefix-map=* | \
            -gdwarf-4 | -gdwarf-5 | -gsplit-dwarf | -fuse-ld=* | -fno-semantic-interposition | -fcf-protection* | \
            -fstack-clash-protection | -Wc++*-compat | -Wc++*-extensions | -Wzero-as-null-pointer-constant | \
            -Wsuggest-override | -Wunused-local-typedefs | -Wunused-but-set-* | -Wdouble-promotion | \
            -Wlogical-op | -Wvla | -Wsign-conversion | -Wstrict-overflow* | -Waddress | -Wclobbered | \
            -Wempty-body | -Wignored-qualifiers | -Wtype-limits | -Wold-style-declaration | -Wno-unused-result | \
            -Wdate-time | -Wshadow=* | -Wimplicit-fallthrough* | -Wnull-dereference | -Wduplicated-* | \
            -Wmisleading-indentation | -Wnon-virtual-dtor=* | -fno-plt | -fPIE | -fpie | -pie | -static-pie)
            refuse "$arg" ;;
    esac
done
# Say 4.1.2 where GCC names its own version, as the real one would.
version=(-U__GNUC__ -D__GNUC__=4 -U__GNUC_MINOR__ -D__GNUC_MINOR__=1 -U__GNUC_PATCHLEVEL__
         -D__GNUC_PATCHLEVEL__=2 -U__VERSION__ "-D__VERSION__=\"4.1.2\"")
if [ "$lang" = g++ ]; then
    dialect=(-std=gnu++98 -Werror=c++11-extensions -Werror=c++14-extensions -Werror=c++17-extensions
             -Werror=c++20-extensions -Werror=c++23-extensions)
else
    dialect=(-std=gnu99)
fi
exec "$real" "${dialect[@]}" "${version[@]}" "$@"
WRAPPER
    chmod +x "$dir/bin/arm-rehearsal-linux-$lang"
done

cat >"$dir/bin/gp2x-allegro-config" <<CONFIG
#!/bin/sh
# The handheld Allegro port's config script, for the static library in $dir/allegro.
case "\$1" in
    --version) echo 4.4.3 ;;
    --cflags) echo "-I$dir/allegro/include" ;;
    --libs) echo "-L$dir/allegro/lib -lalleg -lpthread -lm -lrt" ;;
    *) echo "usage: \$0 --version|--cflags|--libs" >&2; exit 1 ;;
esac
CONFIG
chmod +x "$dir/bin/gp2x-allegro-config"

# The library's configuration runs small test programs: under qemu, with the cross compiler's libc.
cat >"$dir/allegro-toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_C_FLAGS_INIT "-mcpu=arm920t -mtune=arm920t -msoft-float")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TOOLCHAIN
echo "building a static Allegro 4.4 for the ARM920T in $dir/allegro (log: $dir/allegro-build.log)" >&2
tools/allegro-build.sh "$dir/allegro" -DCMAKE_TOOLCHAIN_FILE="$dir/allegro-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DWANT_LINUX_CONSOLE=ON -DWANT_LINUX_FBCON=ON -DWANT_OSS=ON
echo "$me" >"$stamp"
