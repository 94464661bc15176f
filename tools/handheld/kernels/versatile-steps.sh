# Sourced by versatile.sh beside it, not run: the steps that build the emulated handheld's
# stand-in kernel. The cache is keyed by this file and versatile/kernel.config, so a change to
# either builds afresh and a change to the script's messages does not. Set before sourcing: kernel, config, stage.
src=$kernel.build/source/src
out=$kernel.build/out
cross=(make ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- -j"$(nproc)" -C "$src" O="$out")

# The SD slots as QEMU's Versatile/PB wires them, where the board's device tree says otherwise: the
# first slot's second interrupt is SIC 1, not 23, and the second slot's are SIC 23 and 2, not 1 and
# 2 (left as they are, SIC 1 fires with no handler, and the machine does nothing else). No
# card-detect line reaches the system controller, whose register the board's MMC driver reads: marked
# non-removable, the card is looked for at boot.
mend_device_tree() {
    local dts=$src/arch/arm/boot/dts/versatile-pb.dts
    sed -i -e 's|^\(\t*\)interrupts-extended = <&sic 22 &sic 23>;$|\1interrupts-extended = <\&sic 22 \&sic 1>;\n\1non-removable;|' \
           -e 's|^\(\t*\)interrupts = <1>, <2>;$|\1interrupts = <23>, <2>;|' "$dts"
    grep -q 'interrupts-extended = <&sic 22 &sic 1>;' "$dts"
    grep -q 'non-removable;' "$dts"
    grep -q 'interrupts = <23>, <2>;' "$dts"
}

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

build_kernel() {
    rm -rf "$kernel" "$kernel.build" "$kernel.new"
    stage linux-source "fetching and unpacking Debian's linux source" tools/quality/debian-source.sh linux "$kernel.build/source"
    stage device-tree "the SD slots' interrupts as QEMU wires them, the card always there" mend_device_tree
    stage kernel-config "configuring it: versatile_defconfig and $config" configure
    stage kernel "building zImage and the device tree" build
    mv "$kernel.new" "$kernel"
    rm -rf "$kernel.build"
}
