#!/usr/bin/env bash
# Builds the handheld's own toolchain, Open2x's (binutils 2.16.1, GCC 4.0.2 for C and C++, glibc
# 2.3.5 with LinuxThreads, Linux 2.6.12 headers), from its source archive, in the steps and with the
# configure options of the project's own makefile, and then a static Allegro 4.4 for it (Debian's
# source; Linux console, fbcon and OSS; no X, no modules) with its gp2x-allegro-config.
#
# It goes into a cache outside the clone, shared by every clone on this machine, keyed by the
# archive's checksum and the steps (tools/handheld/toolchain/open2x-steps.sh); Allegro is rebuilt on its own
# when its scripts change. It says whether the toolchain is reused from the cache or built (about
# 25 minutes on 2 cores, once per machine); with the cache in place it takes a second or two. One
# line per stage; logs in build-logs/open2x-*.log. Prints the toolchain's prefix
# (PREFIX/bin/arm-open2x-linux-g++, PREFIX/bin/gp2x-allegro-config).
#
# Usage: tools/handheld/toolchain/open2x-toolchain.sh [ARCHIVE]
#   ARCHIVE   open2x-toolchain-src.tar.xz (default: ../shared/open2x/ beside the clone, or
#             $CHARGE_OPEN2X_ARCHIVE)
#   CHARGE_CACHE_DIR   where the cache lives (default ~/.cache/charge)
set -euo pipefail
usage() { sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
cd "$(dirname "$0")/../../.."
root=$PWD
archive=${1:-${CHARGE_OPEN2X_ARCHIVE:-$root/../shared/open2x/open2x-toolchain-src.tar.xz}}
if [ ! -f "$archive" ]; then
    echo "no Open2x toolchain sources at $archive: get open2x-toolchain-src.tar.xz (the folder toolchain/ of" \
         "the Open2x project's git repository at commit 6dca2669559c4bcd3674640b0db147e8b2b22ffd, from a public" \
         "mirror of it, as open2x-toolchain/toolchain/ in a .tar.xz) and put it there, or pass its path: $0 PATH" >&2
    exit 3
fi
steps=tools/handheld/toolchain/open2x-steps.sh
source tools/lib/cache.sh
source tools/lib/logged.sh
prefix=$(cache_dir)/open2x-$( { sha256sum <"$archive"; sha256sum <"$steps"; } | sha256sum | cut -c1-16)
# The handheld's Allegro carries the project's mends for the handheld's drivers.
export CHARGE_ALLEGRO_PATCH=$root/tools/handheld/toolchain/allegro-gp2x.patch
allegro_key=$(cat "$steps" tools/quality/allegro-build.sh tools/quality/debian-source.sh "$CHARGE_ALLEGRO_PATCH" |
    sha256sum | cut -c1-16)
logs=$root/build-logs
mkdir -p "$logs"

# stage NAME WHAT COMMAND...: one line; the output goes to build-logs/open2x-NAME.log.
stage() { logged open2x "$logs/open2x-$1.log" "${@:2}"; }
source "$steps"

build_once "open2x: the toolchain" "$prefix" 25 build_toolchain
if [ "$(cat "$prefix/.allegro" 2>/dev/null)" != "$allegro_key" ]; then
    stage allegro "a static Allegro 4.4 for the ARM920T" allegro
    echo "$allegro_key" >"$prefix/.allegro"
fi
echo "$prefix"
