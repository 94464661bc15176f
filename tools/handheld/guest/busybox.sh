#!/usr/bin/env bash
# Builds the emulated GP2X's busybox once per machine: Debian 12's busybox source, allnoconfig with
# busybox.config (beside this script) over it, static, by the handheld's own toolchain (the old ARM
# ABI and glibc 2.3.5, which the handheld's 2.4 kernel runs). Kept in a cache outside the clone,
# keyed by what builds it; it says whether it is reused from the cache or built (about 2 minutes on
# 2 cores, once per machine). Prints the folder that holds bin/busybox. One line per stage; logs in
# build-logs/gp2x-busybox*.log.
#
# Usage: tools/handheld/guest/busybox.sh OPEN2X_PREFIX
#   CHARGE_CACHE_DIR   where it is kept (default ~/.cache/charge)
set -euo pipefail
usage() { sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; "") usage >&2; exit 2 ;; esac
open2x=$1
cd "$(dirname "$0")/../../.."
root=$PWD
here=$root/tools/handheld/guest
source tools/lib/cache.sh
source tools/lib/logged.sh
busybox=$(cache_dir)/gp2x-busybox-$( { echo "$open2x"; cat "$0" "$here/busybox.config"; } | sha256sum | cut -c1-16)
src=$busybox.build/source/src
logs=$root/build-logs
mkdir -p "$logs"
stage() { logged gp2x "$logs/$1.log" "${@:2}"; }
bb=(make -C "$src" CROSS_COMPILE="$open2x/bin/arm-open2x-linux-")

# allnoconfig, then each setting of busybox.config in its place; every one must hold.
configure() {
    "${bb[@]}" allnoconfig
    local setting name missing=0
    while IFS= read -r setting; do
        name=${setting%%=*}
        sed -i "s|^# $name is not set\$|$setting|; s|^$name=.*\$|$setting|" "$src/.config"
    done < <(grep '^CONFIG_' "$here/busybox.config")
    yes "" | "${bb[@]}" oldconfig
    while IFS= read -r setting; do
        grep -qxF "$setting" "$src/.config" || { echo "did not hold: $setting"; missing=1; }
    done < <(grep '^CONFIG_' "$here/busybox.config")
    return $missing
}

build() {
    "${bb[@]}" -j"$(nproc)"
    mkdir -p "$busybox.new/bin"
    cp "$src/busybox" "$busybox.new/bin/"
    cp "$busybox.build/source/version" "$busybox.new/busybox-version"
}

build_busybox() {
    rm -rf "$busybox" "$busybox.new" "$busybox.build"
    stage gp2x-busybox-source "fetching and unpacking Debian's busybox source" tools/quality/debian-source.sh busybox "$busybox.build/source"
    stage gp2x-busybox-config "configuring it: allnoconfig with $here/busybox.config" configure
    stage gp2x-busybox "building it static with the handheld's GCC 4.0.2" build
    mv "$busybox.new" "$busybox"
    rm -rf "$busybox.build"
}

build_once "gp2x: busybox for the handheld's kernel" "$busybox" 2 build_busybox
echo "$busybox"
