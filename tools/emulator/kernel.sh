#!/usr/bin/env bash
# Builds the emulated handheld's kernel once per machine: Debian's linux source package,
# versatile_defconfig with kernel.config (beside this script) over it, cross-compiled by Debian's
# arm-linux-gnueabi-gcc. Kept in a cache outside the clone, keyed by kernel.config and this script.
# Prints the folder that holds zImage, versatile-pb.dtb and gen_init_cpio (the kernel's own tool
# for making an initramfs without root). One line per stage; logs in build-logs/emulator-*.log.
#
# Usage: tools/emulator/kernel.sh
#   CHARGE_CACHE_DIR   where the kernel is kept (default ~/.cache/charge)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../.."
root=$PWD
config=tools/emulator/kernel.config
cache=${CHARGE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/charge}
kernel=$cache/kernel-$(cat "$config" tools/emulator/kernel.sh | sha256sum | cut -c1-16)
logs=$root/build-logs
mkdir -p "$cache" "$logs"

# stage NAME WHAT COMMAND...: one line; the output goes to build-logs/emulator-NAME.log.
source tools/logged.sh
stage() { logged emulator "$logs/emulator-$1.log" "${@:2}"; }

src=$kernel.build/source/src
out=$kernel.build/out
cross=(make ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- -j"$(nproc)" -C "$src" O="$out")

configure() {
    "${cross[@]}" versatile_defconfig
    "$src/scripts/kconfig/merge_config.sh" -m -O "$out" "$out/.config" "$config"
    "${cross[@]}" olddefconfig
    # Every setting asked for must have held: Kconfig drops one whose dependencies are missing.
    local wanted missing=0
    while IFS= read -r wanted; do
        case $wanted in
            *=n) ! grep -qx "${wanted%=n}=y" "$out/.config" || { echo "still set: $wanted"; missing=1; } ;;
            *) grep -qx "$wanted" "$out/.config" || { echo "did not hold: $wanted"; missing=1; } ;;
        esac
    done < <(grep '^CONFIG_' "$config")
    return $missing
}

build() {
    "${cross[@]}" zImage dtbs
    mkdir -p "$kernel.new"
    cp "$out/arch/arm/boot/zImage" "$kernel.new/"
    cp "$(find "$out/arch/arm/boot/dts" -name versatile-pb.dtb | head -n 1)" "$kernel.new/"
    gcc -O2 -o "$kernel.new/gen_init_cpio" "$src/usr/gen_init_cpio.c"
    cp "$kernel.build/source/version" "$kernel.new/linux-version"
}

# One build at a time: a second clone waits for the first, then reuses it.
exec 9>"$kernel.lock"
flock 9
if [ ! -f "$kernel/zImage" ]; then
    echo "   emulator: building its kernel into $kernel (about 8 minutes on 2 cores, once per machine)" >&2
    start=$SECONDS
    rm -rf "$kernel.build" "$kernel.new"
    stage linux-source "fetching and unpacking Debian's linux source" tools/debian-source.sh linux "$kernel.build/source"
    stage kernel-config "configuring it: versatile_defconfig and $config" configure
    stage kernel "building zImage and the device tree" build
    mv "$kernel.new" "$kernel"
    rm -rf "$kernel.build"
    echo "   emulator: kernel $(cat "$kernel/linux-version") built in $((SECONDS - start)) s" >&2
fi
echo "$kernel"
