#!/usr/bin/env bash
# Builds SDL 1.2 and its own test programs for the emulated GP2X once per machine: Debian 12's
# libsdl1.2 source package as Debian unpacks it (its upstream code with Debian's patches), static,
# by the handheld's own toolchain (GCC 4.0.2, glibc 2.3.5 with LinuxThreads), with the drivers a
# handheld has: the framebuffer console (fbcon) for video, OSS for sound, POSIX threads. No GP2X
# port of SDL and nothing of GP2X homebrew: these are programs nobody here wrote. Kept in a cache
# outside the clone, keyed by what builds it; it says whether it is reused from the cache or built
# (about 2 minutes, once per machine). Prints the folder that holds the library (lib/, include/,
# bin/sdl-config) and card/sdl-tests/, the folder emulated-handheld.sh make --sdl puts on the
# handheld's SD card: the test programs, stripped, the files they read, and a launcher (.gpe) for
# each, as a player's card has them. One line per stage; logs in build-logs/gp2x-sdl*.log.
#
# Usage: tools/handheld/guest/sdl.sh OPEN2X_PREFIX
#   CHARGE_CACHE_DIR   where it is kept (default ~/.cache/charge)
set -euo pipefail
usage() { sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; "") usage >&2; exit 2 ;; esac
open2x=$1
cd "$(dirname "$0")/../../.."
root=$PWD
source tools/lib/cache.sh
source tools/lib/logged.sh
sdl=$(cache_dir)/gp2x-sdl-$( { echo "$open2x"; cat "$0"; } | sha256sum | cut -c1-16)
build=$sdl.build
logs=$root/build-logs
mkdir -p "$logs"
stage() { logged gp2x "$logs/$1.log" "${@:2}"; }
host=arm-open2x-linux
export PATH=$open2x/bin:$PATH

# The test programs that run on the card, each started by a launcher of its name: NAME|COMMAND,
# run in the card's folder. Each video program at the handheld's 320 x 240 (the programs' own
# -width and -height; testsprite at the screen's 16 bits, so that its sprite keeps its colours);
# testsem's argument, which it requires, is the semaphore's initial value; testsprite-flip asks
# for a double buffer in video memory (-hw -flip), which the handheld's screen driver says it
# has; testpalette is fixed at 640 x 480 in its source, and testpalette320 is the same source
# with the two lines of its screen size at 320 x 240 (the only change to any of SDL's files).
launchers=(
    "testver|./testver"
    "testplatform|./testplatform"
    "testerror|./testerror"
    "testhread|./testhread"
    "testsem|./testsem 3"
    "testlock|./testlock"
    "testtimer|./testtimer"
    "testvidinfo|./testvidinfo"
    "graywin|./graywin -width 320 -height 240"
    "testsprite|./testsprite -width 320 -height 240 -bpp 16"
    "testsprite-flip|./testsprite -width 320 -height 240 -bpp 16 -hw -flip"
    "testalpha|./testalpha -width 320 -height 240"
    "testpalette|./testpalette"
    "testpalette320|./testpalette320"
    "loopwave|./loopwave"
)
# What they read beside them, from SDL's test/ folder, and what tells what they are.
data=(icon.bmp sample.bmp sample.wav sail.bmp README COPYING)

# Debian's source package as dpkg-source unpacks it, Debian's patches applied, through a private
# apt state with one deb-src entry (the machine's own lists stay as they are); apt checks each file
# against the archive's signed index. The patches' one change to configure.in (pkg-config found
# through PKG_PROG_PKG_CONFIG) takes effect only where Debian regenerates configure, as its build
# does with autoreconf; here the package's own configure runs, which needs no pkg-config.
fetch_source() {
    local apt_dir=$build/apt mirror
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$build/download"
    : >"$apt_dir/status"
    mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror:-http://deb.debian.org/debian} bookworm main" \
        >"$apt_dir/sources.list"
    local apt=(-o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Dir::State::status="$apt_dir/status"
               -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent -o APT::Sandbox::User=root)
    apt-get "${apt[@]}" update
    (cd "$build/download" && apt-get "${apt[@]}" source libsdl1.2)
    mv "$build"/download/libsdl1.2-*/ "$build/source"
    sed -n 's/^Version: *//p' "$build"/download/*.dsc | head -n 1 >"$build/version"
    grep -q '^1\.2\.15' "$build/version" || { echo "Debian's libsdl1.2 is $(cat "$build/version"), not 1.2.15"; return 1; }
    # dpkg-source applies the series in order and records what it applied.
    diff <(grep -v '^#' "$build/source/debian/patches/series") "$build/source/.pc/applied-patches"
}

# Static, for the handheld's kernel: fbcon, OSS and POSIX threads, and nothing the handheld lacks
# (X11, DirectFB, SVGAlib, ALSA, the sound servers, tslib, GNU pth). No dummy video or sound
# driver, so that a program either has the handheld's own or says it has none. No shared-object
# loading: the programs are static, as the release is.
configure() {
    cd "$build/source"
    ./configure --host=$host --prefix="$sdl" --disable-shared --enable-static --disable-rpath \
        --enable-video-fbcon --enable-oss --enable-threads --enable-pthreads \
        --disable-video-x11 --disable-dga --disable-video-dga --disable-video-directfb --disable-video-svga \
        --disable-video-ggi --disable-video-aalib --disable-video-caca --disable-video-opengl --disable-video-ps2gs \
        --disable-video-ps3 --disable-video-wscons --disable-video-vgl --disable-video-dummy \
        --disable-alsa --disable-esd --disable-pulseaudio --disable-arts --disable-nas --disable-diskaudio \
        --disable-dummyaudio --disable-input-tslib --disable-pth --disable-loadso --disable-sdl-dlopen
    local driver
    for driver in SDL_VIDEO_DRIVER_FBCON SDL_AUDIO_DRIVER_OSS SDL_THREAD_PTHREAD SDL_TIMER_UNIX; do
        grep -q "^#define $driver 1" include/SDL_config.h || { echo "configure left out $driver"; return 1; }
    done
}

build_library() {
    make -C "$build/source" -j"$(nproc)"
    make -C "$build/source" install
}

# SDL's test programs by their own configure and Makefile, linked static (their link lines take
# no LDFLAGS, so the compiler is told), and testpalette320.
build_tests() {
    local tests=$build/source/test name programs=()
    cd "$tests"
    ./configure --host=$host --with-sdl-prefix="$sdl" --disable-sdltest
    for name in "${launchers[@]%%|*}"; do
        [[ $name =~ ^(testsprite-flip|testpalette320)$ ]] || programs+=("$name")
    done
    make CC="$host-gcc -static" "${programs[@]}"
    sed 's/^#define SCRW 640$/#define SCRW 320/; s/^#define SCRH 480$/#define SCRH 240/' testpalette.c >testpalette320.c
    [ "$(diff testpalette.c testpalette320.c | grep -c '^>')" = 2 ] || { echo "testpalette.c's screen size is not where it was"; return 1; }
    $host-gcc -static -o testpalette320 testpalette320.c $(sed -n 's/^CFLAGS *= *//p' Makefile) \
        $(sed -n 's/^LIBS\t*= *//p' Makefile) -lm
}

# The card's folder: each program stripped, as the release's are, its files, and its launcher.
card_folder() {
    local folder=$sdl/card/sdl-tests entry name command program
    mkdir -p "$folder"
    for entry in "${launchers[@]}"; do
        name=${entry%%|*} command=${entry#*|} program=${entry#*|./}
        program=${program%% *}
        [ -f "$folder/$program" ] || $host-strip -o "$folder/$program" "$build/source/test/$program"
        cat >"$folder/$name.gpe" <<EOF
#!/bin/sh
# $name from SDL 1.2's own tests: runs from its folder on the card, with the files it reads beside
# it and no mouse (the handheld has none), then hands the handheld back to the menu, as charge.gpe
# does.
cd "\$(dirname "\$0")" && SDL_NOMOUSE=1 $command
cd "\${GP2X_MENU_DIR:-/usr/gp2x}"
exec ./gp2xmenu
EOF
    done
    for name in "${data[@]}"; do
        cp "$build/source/test/$name" "$folder/"
    done
    cp "$build/version" "$sdl/sdl-version"
}

build_sdl() {
    rm -rf "$sdl" "$build"
    stage gp2x-sdl-source "fetching Debian's libsdl1.2 source and applying Debian's patches" fetch_source
    stage gp2x-sdl-config "configuring SDL for the handheld: fbcon, OSS, threads, static" configure
    stage gp2x-sdl "building SDL with the handheld's GCC 4.0.2" build_library
    stage gp2x-sdl-tests "building SDL's own test programs, static" build_tests
    stage gp2x-sdl-card "their folder for the card: stripped, with their files and launchers" card_folder
    rm -rf "$build"
}

build_once "gp2x: SDL 1.2 and its test programs for the handheld" "$sdl" 2 build_sdl
echo "$sdl"
