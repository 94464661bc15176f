#!/usr/bin/env bash
# Builds QEMU once per machine with the project's own GP2X board (board/ beside this script: the
# machine in gp2x.c, the MMSP2's devices in mmsp2-*.c, written from the handheld kernel's drivers)
# and an ARM920T core (qemu.patch): Debian 12's QEMU 7.2 source, qemu-system-arm with that
# one board. Kept in a cache outside the clone, keyed by
# what builds it; it says whether it is reused from the cache or built (once per machine: 5 minutes
# on 2 cores alone, about 10 beside the toolchain's build). Prints the folder whose
# bin/qemu-system-arm it built. One line per stage; logs in build-logs/gp2x-qemu*.log.
#
# Usage: tools/handheld/emulator/qemu.sh
#   CHARGE_CACHE_DIR   where it is kept (default ~/.cache/charge)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../../.."
root=$PWD
here=$root/tools/handheld/emulator
source tools/lib/cache.sh
source tools/lib/logged.sh
# Keyed by the name and contents of each file QEMU is built from beyond Debian's source (the steps,
# every file of board/, the board's and the window's patches, the button word's layout): a device file added, renamed
# or changed builds afresh.
qemu=$(cache_dir)/gp2x-qemu-$(for f in "$here"/qemu-steps.sh "$here"/board/* "$here"/qemu.patch "$here"/sdl-window.patch src/button_word.h; do
    echo "${f#"$root"/}"
    cat "$f"
done | sha256sum | cut -c1-16)
logs=$root/build-logs
mkdir -p "$logs"

stage() { logged gp2x "$logs/$1.log" "${@:2}"; }
source "$here/qemu-steps.sh"

build_once "gp2x: QEMU with the GP2X board" "$qemu" 10 build_qemu
echo "$qemu"
