#!/usr/bin/env bash
# Builds one of the handheld's kernels once per machine, built by the handheld's toolchain
# (tools/handheld/toolchain/open2x-toolchain.sh, which must have run):
#   open2x, f100 (the default, the one the tests boot): Open2x's Linux 2.4.26 for the GP2X, from
#     ../shared/open2x/open2x-kernel-src.tar.xz, with the project's mends for GCC 4
#     (open2x/kernel.patch beside this script), the F100's own configuration with
#     open2x/kernel.config's changes;
#   open2x, f200: the same tree and mends, the F200's own configuration (.config.f200: its pad,
#     the touchscreen's codec) with open2x/kernel.config's changes;
#   maker, f100: the maker's own Linux 2.4.25 of its first firmware, from
#     ../shared/open2x/maker-kernel-src.tar.xz, with maker/kernel.patch and the maker's own
#     configuration (arch/arm/def-configs/gp2x) with maker/kernel.config's changes. That firmware
#     knew no F200, so the maker's kernel has no F200 build.
# Each is kept in a cache outside the clone, keyed by what builds it; it says whether the kernel is
# reused from the cache or built (about 3 minutes on 2 cores, once per machine). Prints the folder
# that holds zImage, System.map and linux-version. One line per stage; logs in
# build-logs/gp2x-kernel*.log.
#
# Usage: tools/handheld/kernels/gp2x.sh OPEN2X_PREFIX [ARCHIVE] [--kernel open2x|maker] [--model f100|f200]
#   ARCHIVE   the kernel's sources (default: open2x-kernel-src.tar.xz or maker-kernel-src.tar.xz in
#             ../shared/open2x/ beside the clone, or $CHARGE_OPEN2X_KERNEL_ARCHIVE or
#             $CHARGE_MAKER_KERNEL_ARCHIVE)
#   CHARGE_CACHE_DIR   where the kernel is kept (default ~/.cache/charge)
set -euo pipefail
usage() { sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; "" | --*) usage >&2; exit 2 ;; esac
open2x=$1
shift
which=open2x model=f100 archive=""
while [ $# -gt 0 ]; do
    case $1 in
        --kernel) case ${2:-} in open2x | maker) which=$2 ;; *) usage >&2; exit 2 ;; esac; shift 2 ;;
        --model) case ${2:-} in f100 | f200) model=$2 ;; *) usage >&2; exit 2 ;; esac; shift 2 ;;
        --*) usage >&2; exit 2 ;;
        *) [ -z "$archive" ] || { usage >&2; exit 2; }; archive=$1; shift ;;
    esac
done
if [ "$which/$model" = maker/f200 ]; then
    echo "the maker's kernel has no F200 build (its first firmware knew no F200): use --model f100 with --kernel maker" >&2
    exit 2
fi
cd "$(dirname "$0")/../../.."
root=$PWD
here=$root/tools/handheld/kernels
if [ "$which" = maker ]; then
    archive=${archive:-${CHARGE_MAKER_KERNEL_ARCHIVE:-$root/../shared/open2x/maker-kernel-src.tar.xz}}
    sources=maker-kernel-src.tar.xz
else
    archive=${archive:-${CHARGE_OPEN2X_KERNEL_ARCHIVE:-$root/../shared/open2x/open2x-kernel-src.tar.xz}}
    sources=open2x-kernel-src.tar.xz
fi
if [ ! -f "$archive" ]; then
    echo "no sources of the handheld's kernel at $archive: pass the path of $sources: $0 $open2x PATH --kernel $which --model $model" >&2
    exit 3
fi
source tools/lib/cache.sh
source tools/lib/logged.sh
logs=$root/build-logs
mkdir -p "$logs"
stage() { logged gp2x "$logs/$1.log" "${@:2}"; }

case $which/$model in
    open2x/f100)
        name="" tree=linux-open2x-2.4.26_FW2-3 base=.config.f100
        patch=$here/open2x/kernel.patch overlay=$here/open2x/kernel.config
        what="the handheld's kernel" ;;
    open2x/f200)
        name=open2x-f200 tree=linux-open2x-2.4.26_FW2-3 base=.config.f200
        patch=$here/open2x/kernel.patch overlay=$here/open2x/kernel.config
        what="Open2x's kernel for the F200" ;;
    maker/f100)
        name=maker-f100 tree=linux-GPH-2.4.25_FW1 base=arch/arm/def-configs/gp2x
        patch=$here/maker/kernel.patch overlay=$here/maker/kernel.config
        what="the maker's kernel for the F100" ;;
esac
kernel=$(cache_dir)/gp2x-kernel-${name:+$name-}$( { sha256sum <"$archive"; echo "$name"; cat "$here/gp2x-steps.sh" "$overlay" "$patch"; } |
    sha256sum | cut -c1-16)
source "$here/gp2x-steps.sh"
build_once "gp2x: $what" "$kernel" 3 build_kernel
echo "$kernel"
