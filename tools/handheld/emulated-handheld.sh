#!/usr/bin/env bash
# The emulated handheld: the release's game on a whole emulated ARM machine (qemu-system-arm's
# Versatile/PB: an ARM926EJ-S, a PL110 screen, a PL050 keyboard, AACI sound, PL181 SD slot, PL011
# serial ports) with a Linux kernel, a console, a framebuffer, OSS sound and a button device, where
# qemu-arm alone has no kernel to give the library's console, framebuffer, sound and threads. It
# starts the game as the handheld does: its init starts a menu, /usr/gp2x/gp2xmenu (a stand-in),
# and the menu the launcher charge.gpe from the FAT file system of the SD card, through /bin/sh
# (Debian's static busybox), with stdin on /dev/console and no controlling terminal.
#
#   make RELEASE_ZIP OUT_DIR   into OUT_DIR: the kernel (Debian's linux source, versatile_defconfig
#       with tools/handheld/emulator/kernel.config over it; built once per machine and cached), an
#       initramfs with the init (tools/handheld/emulator/init.c), the menu stand-in (gp2xmenu.c) and
#       busybox, and card.img, an SD card with the zip unpacked onto it
#   boot OUT_DIR [--interval MS] [--allegro-cfg FILE] [--no-sound] [--launch HOW] [--no-vt] [-- QEMU_ARGS...]
#       boots it with 32 MB, as much as the handheld gives Linux; the game starts at once on a
#       320 x 240 16-bit framebuffer. --interval edits the number in charge.gpe, as a player would,
#       and --allegro-cfg puts FILE beside the game as its allegro.cfg, each on a copy of the card
#       made once; --no-sound removes /dev/dsp; --no-vt every /dev/tty node; --launch
#       how the menu starts the game (serial, the handheld's way and the default; null, stdin on
#       /dev/null; vt, /dev/console on tty1 with the kernel's console=tty1; tty1, tty1 as the
#       controlling terminal; pty, typed to a shell with job control on a pseudo-terminal). The
#       game's messages, the menu's starts and how the game ended come on the serial console (first
#       serial port); the second serial port takes 32-bit button words for /dev/GPIO (bit 13 is B,
#       bit 8 START); the third takes requests for the menu's watcher ("term", "intr"). Without
#       QEMU_ARGS the console is this terminal and the screen a window.
#
# Usage: tools/handheld/emulated-handheld.sh make RELEASE_ZIP OUT_DIR
#        tools/handheld/emulated-handheld.sh boot OUT_DIR [--interval MS] [--allegro-cfg FILE] [--no-sound]
#            [--launch HOW] [--no-vt] [-- QEMU_ARGS...]
#   CHARGE_CACHE_DIR   where the kernel is kept (default ~/.cache/charge)
set -euo pipefail
usage() { sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; make | boot) ;; *) usage >&2; exit 2 ;; esac
cd "$(dirname "$0")/../.."
root=$PWD
logs=$root/build-logs
mkdir -p "$logs"
# A card as small as QEMU takes (a power of two), with room beside the game.
card_kb=32768
export MTOOLS_SKIP_CHECK=1

build_programs() {
    local program
    for program in init gp2xmenu; do
        arm-linux-gnueabi-gcc -static -Os -Wall -Wextra -o "$out/$program" "tools/handheld/emulator/$program.c"
    done
    tools/handheld/arm-sysroot.sh "$out/busybox" busybox-static
}

# The init, the menu stand-in and a shell: the game itself is on the card.
make_initramfs() {
    local applet
    {
        echo "dir /dev 0755 0 0"
        echo "nod /dev/console 0600 0 0 c 5 1"
        for dir in /proc /sys /mnt /mnt/sd /bin /usr /usr/gp2x; do
            echo "dir $dir 0755 0 0"
        done
        echo "dir /tmp 1777 0 0"
        echo "file /init $out/init 0755 0 0"
        echo "file /usr/gp2x/gp2xmenu $out/gp2xmenu 0755 0 0"
        echo "file /bin/busybox $out/busybox/root/bin/busybox 0755 0 0"
        for applet in sh dirname cat ls ps kill sleep; do
            echo "slink /bin/$applet busybox 0777 0 0"
        done
    } >"$out/initramfs.list"
    "$kernel/gen_init_cpio" "$out/initramfs.list" | gzip -9 >"$out/initramfs.cpio.gz"
    cp "$kernel/zImage" "$kernel/versatile-pb.dtb" "$out/"
}

# The zip's charge/ folder on a FAT file system, as a player unzips it onto the card.
make_card() {
    rm -rf "$out/release" "$out"/card*.img
    mkdir -p "$out/release"
    (cd "$out/release" && cmake -E tar xf "$zip")
    [ -f "$out/release/charge/charge" ] || { echo "no charge/charge in $zip"; return 1; }
    mkfs.vfat -C -n CHARGE "$out/card.img" "$card_kb"
    mcopy -s -i "$out/card.img" "$out/release/charge" ::/
}

programs_initramfs_card() { build_programs && make_initramfs && make_card; }

if [ "$1" = make ]; then
    zip=$(realpath "${2:?usage: $0 make RELEASE_ZIP OUT_DIR}")
    mkdir -p "${3:?usage: $0 make RELEASE_ZIP OUT_DIR}"
    out=$(realpath "$3")
    kernel=$(tools/handheld/emulator/kernel.sh)
    source tools/lib/logged.sh
    logged emulator "$logs/emulator-make.log" \
        "the init, the menu stand-in and busybox in an initramfs, and an SD card with $(basename "$zip")" \
        programs_initramfs_card
    exit 0
fi

out=$(realpath "${2:?usage: $0 boot OUT_DIR [--interval MS] [--allegro-cfg FILE] [--no-sound] [--launch HOW] [--no-vt] [-- QEMU_ARGS...]}")
shift 2
interval=1000 config="" settings="" consoles="console=ttyAMA0"
while [ $# -gt 0 ]; do
    case $1 in
        --interval) interval=${2:?--interval MS}; shift 2 ;;
        --allegro-cfg) config=$(realpath "${2:?--allegro-cfg FILE}"); shift 2 ;;
        --no-sound) settings+=" charge_sound=off"; shift ;;
        --no-vt) settings+=" charge_vt=none"; shift ;;
        --launch)
            case ${2:-} in
                serial | null | tty1 | pty) settings+=" charge_launch=$2" ;;
                # The last console named is /dev/console.
                vt) settings+=" charge_launch=serial"; consoles+=" console=tty1" ;;
                *) usage >&2; exit 2 ;;
            esac
            shift 2 ;;
        --) shift; break ;;
        *) usage >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || set -- -serial stdio -serial null
card=$out/card.img
if [ "$interval" != 1000 ] || [ -n "$config" ]; then
    # A card of its own for each interval and configuration, made once; the game never writes to it.
    card=$out/card-$( { echo "$interval"; [ -z "$config" ] || cat "$config"; } | sha256sum | cut -c1-12).img
    if [ ! -f "$card" ]; then
        sed "s|\./charge 1000|./charge $interval|" "$out/release/charge/charge.gpe" >"$card.gpe"
        grep -q "\./charge $interval\$" "$card.gpe" || { echo "no ./charge 1000 in charge.gpe" >&2; exit 1; }
        cp "$out/card.img" "$card.new"
        mcopy -o -i "$card.new" "$card.gpe" ::/charge/charge.gpe
        [ -z "$config" ] || mcopy -o -i "$card.new" "$config" ::/charge/allegro.cfg
        mv "$card.new" "$card"
        rm -f "$card.gpe"
    fi
fi
# video=...M: the screen's mode from the kernel's own timings, since the display has no list of
# modes; without it, 320 x 240 is refused and the console falls back to 800 x 600. snapshot=on:
# writes to the card are thrown away when the emulator ends.
exec qemu-system-arm -M versatilepb -m 32 -no-reboot -kernel "$out/zImage" -dtb "$out/versatile-pb.dtb" \
    -initrd "$out/initramfs.cpio.gz" -drive "if=sd,format=raw,snapshot=on,file=$card" \
    -append "$consoles video=320x240M-16@60 quiet$settings" "$@"
