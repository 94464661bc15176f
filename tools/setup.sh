#!/usr/bin/env bash
# Installs the Debian packages a task needs, and only those still missing.
#
# Usage: tools/setup.sh play|test|screenshot|perf|fuzz|package
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac

# The desktop game reads the kernel's gamepads through libevdev.
play=(g++ cmake make pkg-config liballegro4-dev libevdev-dev)
# The handheld's toolchain is built from its sources with g++ and make; the emulated handheld's
# kernel needs flex, bison and bc; QEMU with the GP2X board needs meson, ninja and its libraries, with
# SDL for its window and PulseAudio's and ALSA's for the host's sound; the Versatile board's window is
# qemu-system-gui's; the GP2X board's sources come with patches and its RAM disk is ext2. The
# end-to-end tests read the window's properties with xprop (x11-utils) and press keys through XTest
# (libxtst-dev) and what the game puts to it through DAMAGE (libxdamage-dev); GIMP, ImageMagick and
# sox make the art and sounds that editors save.
test=("${play[@]}" libgtest-dev libbenchmark-dev xvfb xdotool g++-arm-linux-gnueabi qemu-user qemu-system-arm
      qemu-system-gui flex bison bc dosfstools mtools zip patch python3 e2fsprogs meson ninja-build libfdt-dev
      libglib2.0-dev libpixman-1-dev libsdl2-dev libpulse-dev libasound2-dev dpkg-dev debhelper lintian
      desktop-file-utils appstream imagemagick x11-utils libxtst-dev libxdamage-dev gimp sox)
screenshot=("${play[@]}" xvfb xdotool imagemagick)
# A Debian package: built by debhelper from debian/, then checked.
package=("${play[@]}" dpkg-dev debhelper lintian desktop-file-utils appstream)
perf=("${test[@]}" valgrind heaptrack time)
fuzz=(g++ cmake make pkg-config clang libfuzzer-14-dev)

case "${1:-}" in
    play) wanted=("${play[@]}") ;;
    test) wanted=("${test[@]}") ;;
    screenshot) wanted=("${screenshot[@]}") ;;
    perf) wanted=("${perf[@]}") ;;
    fuzz) wanted=("${fuzz[@]}") ;;
    package) wanted=("${package[@]}") ;;
    *) echo "usage: $0 play|test|screenshot|perf|fuzz|package" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
