# Sourced by qemu.sh beside it, not run: the steps that build QEMU with the GP2X board. The cache
# is keyed by this file, every file of board/, qemu.patch, sdl-window.patch and src/button_word.h,
# so a change to any of them builds afresh. Set before sourcing: qemu, here, root, stage.
src=$qemu.build/source/src

# Debian 12's QEMU 7.2 source with the board's devices (board/*.c and *.h, and the button word's
# layout they share with the game) and its ARM920T added, and the GP2X as the one board built (the
# source package lacks the firmware blobs its build would unpack).
add_board() {
    cp "$here"/board/*.c "$here"/board/*.h "$root/src/button_word.h" "$src/hw/arm/"
    patch -d "$src" -p1 --no-backup-if-mismatch <"$here/qemu.patch"
    # QEMU's ARM core links against the M-profile parts whatever the board.
    printf 'CONFIG_GP2X=y\nCONFIG_ARM_V7M=y\n' >"$src/configs/devices/arm-softmmu/default.mak"
}

# QEMU's SDL window opening in whole steps of the screen (sdl-window.patch says how).
add_window() {
    patch -d "$src" -p1 --no-backup-if-mismatch <"$here/sdl-window.patch"
}

# To play it: SDL's window, which takes the keyboard (GTK's would cost twice the packages and
# scale in quarter steps), and the host's sound through PulseAudio, which PipeWire's pulse server
# also answers, or ALSA where no sound server runs. SDL's own sound would only reach those two.
# Without a display or a sound server, -display none and -audiodev wav|none still run as before.
configure() {
    mkdir -p "$qemu.build/out"
    cd "$qemu.build/out"
    "$src/configure" --target-list=arm-softmmu --without-default-features --without-default-devices \
        --disable-install-blobs --disable-docs --disable-werror \
        --enable-sdl --enable-pa --enable-alsa --audio-drv-list=pa,alsa
}

build() {
    ninja -C "$qemu.build/out" qemu-system-arm
    mkdir -p "$qemu.new/bin"
    cp "$qemu.build/out/qemu-system-arm" "$qemu.new/bin/"
    cat "$qemu.build/source/version" >"$qemu.new/qemu-version"
}

build_qemu() {
    rm -rf "$qemu" "$qemu.new" "$qemu.build"
    stage gp2x-qemu-source "fetching and unpacking Debian's qemu source" tools/quality/debian-source.sh qemu "$qemu.build/source"
    stage gp2x-qemu-board "adding the GP2X board and its ARM920T" add_board
    stage gp2x-qemu-window "making the SDL window open in whole steps of the screen" add_window
    stage gp2x-qemu-config "configuring qemu-system-arm with the GP2X alone, SDL's window and the host's sound" configure
    stage gp2x-qemu "building qemu-system-arm" build
    mv "$qemu.new" "$qemu"
    rm -rf "$qemu.build"
}
