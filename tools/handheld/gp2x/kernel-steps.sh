# Sourced by tools/handheld/gp2x/kernel.sh, not run: the steps that build the handheld's own kernel.
# The cache is keyed by this file, kernel.config, kernel.patch and the archive, so a change to any
# of them builds afresh and a change to the script's messages does not. Set before sourcing:
# archive, kernel, open2x, here, stage.
tree=linux-open2x-2.4.26_FW2-3
src=$kernel.build/$tree
cross=(make ARCH=arm CROSS_COMPILE="$open2x/bin/arm-open2x-linux-" -C "$src")

unpack() {
    rm -rf "$kernel.build"
    mkdir -p "$kernel.build"
    tar -xJf "$archive" -C "$kernel.build" --strip-components=2 "open2x-kernel/kernel/$tree"
    patch -d "$src" -p1 --no-backup-if-mismatch <"$here/kernel.patch"
}

# The F100's own configuration with kernel.config's settings in their places; every one must hold.
configure() {
    python3 - "$src/.config.f100" "$here/kernel.config" >"$src/.config" <<'PY'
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
    done < <(grep -E '^(CONFIG_|# CONFIG_)' "$here/kernel.config")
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
    stage gp2x-kernel-source "unpacking its sources with the project's mends for GCC 4" unpack
    stage gp2x-kernel-config "configuring it: the F100's .config with $here/kernel.config" configure
    stage gp2x-kernel "building zImage with the handheld's GCC 4.0.2" build
    mv "$kernel.new" "$kernel"
    rm -rf "$kernel.build"
}
