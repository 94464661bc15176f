#!/usr/bin/env bash
# The emulated handheld: the release's game on a whole emulated ARM machine (qemu-system-arm's
# Versatile/PB: an ARM926EJ-S, a PL110 screen, a PL050 keyboard, AACI sound, PL011 serial ports)
# with a Linux kernel, a console, a framebuffer, OSS sound and a button device, where qemu-arm
# alone has no kernel to give the library's console, framebuffer, sound and threads.
#
#   make RELEASE_ZIP OUT_DIR   the kernel (Debian's linux source, versatile_defconfig with
#       tools/emulator/kernel.config over it; built once per machine and cached), the init
#       (tools/emulator/init.c) and an initramfs with the zip's charge/ folder, into OUT_DIR
#   boot OUT_DIR [--interval MS] [--no-sound] [-- QEMU_ARGS...]   boots it: the game starts at
#       once, on a 320 x 240 16-bit framebuffer; its messages and how it ended come on the serial
#       console (first serial port); the second serial port takes 32-bit button words for
#       /dev/GPIO (bit 13 is B, bit 8 START). Without QEMU_ARGS the console is this terminal and
#       the screen a window.
#
# Usage: tools/emulated-handheld.sh make RELEASE_ZIP OUT_DIR
#        tools/emulated-handheld.sh boot OUT_DIR [--interval MS] [--no-sound] [-- QEMU_ARGS...]
#   CHARGE_CACHE_DIR   where the kernel is kept (default ~/.cache/charge)
set -euo pipefail
usage() { sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; make | boot) ;; *) usage >&2; exit 2 ;; esac
cd "$(dirname "$0")/.."
root=$PWD
cache=${CHARGE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/charge}
logs=$root/build-logs
mkdir -p "$logs"

build_init() {
    arm-linux-gnueabi-gcc -static -Os -Wall -Wextra -o "$out/init" tools/emulator/init.c
}

# The zip's charge/ folder as /charge, with what the init needs around it.
make_initramfs() {
    rm -rf "$out/release"
    mkdir -p "$out/release"
    (cd "$out/release" && cmake -E tar xf "$zip")
    [ -x "$out/release/charge/charge" ] || { echo "no charge/charge in $zip"; return 1; }
    {
        echo "dir /dev 0755 0 0"
        echo "nod /dev/console 0600 0 0 c 5 1"
        echo "dir /proc 0755 0 0"
        echo "dir /sys 0755 0 0"
        echo "dir /tmp 1777 0 0"
        echo "file /init $out/init 0755 0 0"
        (cd "$out/release" && find charge -mindepth 0 | LC_ALL=C sort | while IFS= read -r path; do
            if [ -d "$path" ]; then
                echo "dir /$path 0755 0 0"
            else
                echo "file /$path $out/release/$path $(stat -c %a "$path") 0 0"
            fi
        done)
    } >"$out/initramfs.list"
    "$kernel/gen_init_cpio" "$out/initramfs.list" | gzip -9 >"$out/initramfs.cpio.gz"
    cp "$kernel/zImage" "$kernel/versatile-pb.dtb" "$out/"
}

init_and_initramfs() { build_init && make_initramfs; }

if [ "$1" = make ]; then
    zip=$(realpath "${2:?usage: $0 make RELEASE_ZIP OUT_DIR}")
    mkdir -p "${3:?usage: $0 make RELEASE_ZIP OUT_DIR}"
    out=$(realpath "$3")
    kernel=$(tools/emulator/kernel.sh)
    source tools/logged.sh
    logged emulator "$logs/emulator-initramfs.log" "its init, and an initramfs with $(basename "$zip")'s game and data" \
        init_and_initramfs
    exit 0
fi

out=$(realpath "${2:?usage: $0 boot OUT_DIR [--interval MS] [--no-sound] [-- QEMU_ARGS...]}")
shift 2
interval=1000 sound=""
while [ $# -gt 0 ]; do
    case $1 in
        --interval) interval=${2:?--interval MS}; shift 2 ;;
        --no-sound) sound=" charge_sound=off"; shift ;;
        --) shift; break ;;
        *) usage >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || set -- -serial stdio -serial null
# video=...M: the screen's mode from the kernel's own timings, since the display has no list of
# modes; without it, 320 x 240 is refused and the console falls back to 800 x 600.
exec qemu-system-arm -M versatilepb -m 64 -no-reboot -kernel "$out/zImage" -dtb "$out/versatile-pb.dtb" \
    -initrd "$out/initramfs.cpio.gz" \
    -append "console=ttyAMA0 video=320x240M-16@60 quiet charge_interval=$interval$sound" "$@"
