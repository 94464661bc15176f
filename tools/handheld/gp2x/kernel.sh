#!/usr/bin/env bash
# Builds the handheld's own kernel once per machine: Open2x's Linux 2.4.26 for the GP2X, from
# ../shared/open2x/open2x-kernel-src.tar.xz, with the project's mends for GCC 4 (kernel.patch beside
# this script), the F100's own configuration with kernel.config's changes, built by the handheld's
# toolchain (tools/handheld/open2x-toolchain.sh, which must have run). Kept in a cache outside the
# clone, keyed by what builds it; it says whether the kernel is reused from the cache or built
# (about 3 minutes on 2 cores, once per machine). Prints the folder that holds zImage, System.map and
# linux-version. One line per stage; logs in build-logs/gp2x-kernel*.log.
#
# Usage: tools/handheld/gp2x/kernel.sh OPEN2X_PREFIX [ARCHIVE]
#   ARCHIVE   open2x-kernel-src.tar.xz (default: ../shared/open2x/ beside the clone, or
#             $CHARGE_OPEN2X_KERNEL_ARCHIVE)
#   CHARGE_CACHE_DIR   where the kernel is kept (default ~/.cache/charge)
set -euo pipefail
usage() { sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; "") usage >&2; exit 2 ;; esac
open2x=$1
cd "$(dirname "$0")/../../.."
root=$PWD
here=$root/tools/handheld/gp2x
archive=${2:-${CHARGE_OPEN2X_KERNEL_ARCHIVE:-$root/../shared/open2x/open2x-kernel-src.tar.xz}}
if [ ! -f "$archive" ]; then
    echo "no sources of the handheld's kernel at $archive: pass the path of open2x-kernel-src.tar.xz: $0 $open2x PATH" >&2
    exit 3
fi
source tools/lib/cache.sh
source tools/lib/logged.sh
kernel=$(cache_dir)/gp2x-kernel-$( { sha256sum <"$archive"; cat "$here/kernel-steps.sh" "$here/kernel.config" "$here/kernel.patch"; } |
    sha256sum | cut -c1-16)
logs=$root/build-logs
mkdir -p "$logs"

stage() { logged gp2x "$logs/$1.log" "${@:2}"; }
source "$here/kernel-steps.sh"

build_once "gp2x: the handheld's kernel" "$kernel" 3 build_kernel
echo "$kernel"
