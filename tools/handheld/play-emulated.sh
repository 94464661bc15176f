#!/usr/bin/env bash
# Plays the release on the emulated handheld from this desktop: QEMU's window shows the handheld's
# 320 x 240 screen scaled up by whole steps, its sound goes to this machine's sound, and the
# keyboard presses its buttons. Run as tools/handheld/emulated-handheld.sh play; it says in a line
# each what it boots, the keys, the window, the sound and how to quit, then boots it.
#
# The GP2X board (the default) runs in QEMU built with it (tools/handheld/emulator/qemu.sh): SDL's
# window at the largest whole multiple of the screen that fits the desktop, and the board's buttons
# device takes the keyboard. The Versatile board runs in Debian's QEMU (qemu-system-gui gives its
# window): GTK's window at twice the size (GTK's own scale, which is whole), and the keys reach the
# guest's keyboard, which the game reads. The sound: PulseAudio where a server answers (PipeWire's
# pulse server too), else ALSA where there is a card, else none. The console stays 320 x 240: the
# monitor's screendump is the handheld's screen pixel for pixel.
#
# Usage: tools/handheld/emulated-handheld.sh play [OUT_DIR] [--board gp2x|versatile] [--model f100|f200]
#            [--kernel open2x|maker] [-- QEMU_ARGS...]
#   OUT_DIR    the emulated handheld that make made (default build-gp2x-release/emulator, as
#              tools/test.sh makes it)
#   QEMU_ARGS  added after the play's own (a test's monitor, say)
#   exits 2 with one line when there is no display (neither DISPLAY nor WAYLAND_DISPLAY)
set -euo pipefail
usage() { sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
out=""
case ${1:-} in -* | "") ;; *) out=$(realpath -m "$1"); shift ;; esac
cd "$(dirname "$0")/../.."
out=${out:-build-gp2x-release/emulator}

# The keys as the GP2X board's buttons device takes them (tools/handheld/emulator/board/); the two for
# the volume are the board's own choice, named here alone.
volume_keys="Page Up and Page Down"
keys="F is B, ESC is START, the arrows are the stick, D, C, R, A and S are A, X, Y, L and R"

board=gp2x model="" kernel=""
while [ $# -gt 0 ]; do
    case $1 in
        --board) case ${2:-} in gp2x | versatile) board=$2 ;; *) usage >&2; exit 2 ;; esac; shift 2 ;;
        --model) case ${2:-} in f100 | f200) model=$2 ;; *) usage >&2; exit 2 ;; esac; shift 2 ;;
        --kernel) case ${2:-} in open2x | maker) kernel=$2 ;; *) usage >&2; exit 2 ;; esac; shift 2 ;;
        --) shift; break ;;
        *) usage >&2; exit 2 ;;
    esac
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set): play from a desktop's terminal" >&2
    exit 2
fi
if [ "$board" = versatile ] && [ -n "$model$kernel" ]; then
    echo "only the GP2X board takes --model and --kernel" >&2
    exit 2
fi
[ -f "$out/zImage" ] || {
    echo "no emulated handheld in $out: make it with tools/handheld/emulated-handheld.sh make RELEASE_ZIP $out --gp2x PREFIX" >&2
    exit 1
}

# PulseAudio where a server answers, ALSA where there is a card, else none: QEMU ends at once when
# the sound it is given cannot start.
pulse_answers() {
    if command -v pactl >/dev/null; then
        pactl info >/dev/null 2>&1
    else
        [ -n "${PULSE_SERVER:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/pulse/native" ]
    fi
}
if pulse_answers; then
    audio=pa sound="PulseAudio (or PipeWire's pulse server)"
elif compgen -G "/dev/snd/pcmC*D*p" >/dev/null; then
    audio=alsa sound="ALSA's default device"
else
    audio=none sound="none: no PulseAudio or PipeWire server answers and there is no ALSA card, so it plays silent"
fi

boot=(tools/handheld/emulated-handheld.sh boot "$out" --board "$board" ${model:+--model "$model"} ${kernel:+--kernel "$kernel"})
if [ "$board" = gp2x ]; then
    [ -f "$out/gp2x/ramdisk.img" ] || { echo "no GP2X board in $out: make it with --gp2x PREFIX" >&2; exit 1; }
    what=${model:-f100}
    what="the ${what^^} with"
    case ${kernel:-open2x} in
        open2x) what+=" Open2x's kernel (Linux $(cat "$out/gp2x/linux-version"))" ;;
        maker) what+=" the maker's kernel" ;;
    esac
    echo "play: the GP2X board, $what, from $out"
    echo "keys: $keys, $volume_keys are the volume"
    echo "window: the screen at the largest whole multiple of 320 x 240 that fits the desktop; Ctrl+Alt+U brings it back to that, Ctrl+Alt+F is full screen"
    display=(-display sdl)
else
    qemu-system-arm -display help 2>/dev/null | grep -qx gtk || {
        echo "no window for Debian's qemu-system-arm: install qemu-system-gui (tools/setup.sh test does)" >&2
        exit 1
    }
    echo "play: the Versatile/PB stand-in board with Debian's Linux 6.1, from $out"
    echo "keys: $keys; this board has no volume buttons"
    echo "window: the screen at twice 320 x 240 (GTK's own scale); Ctrl+Alt+F is full screen"
    display=(-display gtk,show-menubar=off,show-tabs=off)
    export GDK_SCALE=2
fi
echo "sound: $sound"
echo "quit: START (ESC) ends the game and the handheld powers off; closing the window or Ctrl+C here stops it at once"
exec "${boot[@]}" -- "${display[@]}" -audiodev "$audio,id=sound" -serial stdio -serial null "$@"
