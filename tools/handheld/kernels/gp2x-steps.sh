# Sourced by gp2x.sh beside it, not run: the steps that build one of the handheld's
# kernels, named by the caller: its tree, its mends and its configuration.
# The cache is keyed by this file, the patch, the overlay, the archive and the kernel's name, so a
# change to any of them builds afresh. Set before sourcing: archive, kernel, open2x, here, stage,
# name (KERNEL-MODEL for the logs; empty for Open2x's F100, the one the tests boot), tree (its
# folder under open2x-kernel/kernel/ in the archive), base (the tree's own configuration, a path in
# the tree), patch and overlay (files).
src=$kernel.build/$tree
cross=(make ARCH=arm CROSS_COMPILE="$open2x/bin/arm-open2x-linux-" -C "$src")

unpack() {
    rm -rf "$kernel.build"
    mkdir -p "$kernel.build"
    tar -xJf "$archive" -C "$kernel.build" --strip-components=2 "open2x-kernel/kernel/$tree"
    patch -d "$src" -p1 --no-backup-if-mismatch <"$patch"
}

# The tree's own configuration with the overlay's settings in their places; every one must hold.
configure() {
    python3 - "$src/$base" "$overlay" >"$src/.config" <<'PY'
import re, sys
wanted = {}
for line in open(sys.argv[2]):
    m = re.match(r'(?:# )?(CONFIG_\w+)(?:=| is not set)', line)
    if m:
        wanted[m.group(1)] = line.rstrip('\n')
for line in open(sys.argv[1]):
    m = re.match(r'(?:# )?(CONFIG_\w+)(?:=| is not set)', line)
    print(wanted.pop(m.group(1)) if m and m.group(1) in wanted else line.rstrip('\n'))
for line in wanted.values():
    print(line)
PY
    yes "" | "${cross[@]}" oldconfig
    local setting missing=0
    while IFS= read -r setting; do
        grep -qxF "$setting" "$src/.config" || { echo "did not hold: $setting"; missing=1; }
    done < <(grep -E '^(CONFIG_|# CONFIG_)' "$overlay")
    return $missing
}

build() {
    # make dep's architecture step wants the version header first.
    "${cross[@]}" include/linux/version.h
    "${cross[@]}" dep
    "${cross[@]}" -j"$(nproc)" zImage
    mkdir -p "$kernel.new"
    cp "$src/arch/arm/boot/zImage" "$src/System.map" "$kernel.new/"
    sed -n 's/^#define UTS_RELEASE "\(.*\)"$/\1/p' "$src/include/linux/version.h" >"$kernel.new/linux-version"
}

build_kernel() {
    rm -rf "$kernel" "$kernel.new"
    local log=gp2x-kernel${name:+-$name}
    stage "$log-source" "unpacking $tree with $(basename "$patch")" unpack
    stage "$log-config" "configuring it: its $base with $(basename "$overlay")" configure
    stage "$log" "building zImage with the handheld's GCC 4.0.2" build
    mv "$kernel.new" "$kernel"
    rm -rf "$kernel.build"
}
