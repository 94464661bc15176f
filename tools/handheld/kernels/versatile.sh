#!/usr/bin/env bash
# Builds the emulated handheld's kernel once per machine: Debian's linux source package,
# versatile_defconfig with versatile/kernel.config (beside this script) over it, cross-compiled by
# Debian's arm-linux-gnueabi-gcc. Kept in a cache outside the clone, keyed by versatile/kernel.config
# and the steps (versatile-steps.sh); it says whether the kernel is reused from the cache or built
# (about 10 minutes on 2 cores, once per machine). Prints the folder that holds zImage,
# versatile-pb.dtb and gen_init_cpio (the kernel's own tool for making an initramfs without root).
# One line per stage; logs in build-logs/emulator-*.log.
#
# Usage: tools/handheld/kernels/versatile.sh
#   CHARGE_CACHE_DIR   where the kernel is kept (default ~/.cache/charge)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../../.."
root=$PWD
config=tools/handheld/kernels/versatile/kernel.config
steps=tools/handheld/kernels/versatile-steps.sh
source tools/lib/cache.sh
source tools/lib/logged.sh
kernel=$(cache_dir)/kernel-$(cat "$config" "$steps" | sha256sum | cut -c1-16)
logs=$root/build-logs
mkdir -p "$logs"

# stage NAME WHAT COMMAND...: one line; the output goes to build-logs/emulator-NAME.log.
stage() { logged emulator "$logs/emulator-$1.log" "${@:2}"; }
source "$steps"

build_once "emulator: its kernel" "$kernel" 10 build_kernel
echo "$kernel"
