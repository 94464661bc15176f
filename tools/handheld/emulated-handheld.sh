#!/usr/bin/env bash
# The emulated handheld: the release's game on a whole emulated ARM machine (qemu-system-arm's
# Versatile/PB: an ARM926EJ-S, a PL110 screen, a PL050 keyboard, AACI sound, PL181 SD slot, PL011
# serial ports) with a Linux kernel, a console, a framebuffer, OSS sound and a button device, where
# qemu-arm alone has no kernel to give the library's console, framebuffer, sound and threads. It
# starts the game as the handheld does: its init starts a menu, /usr/gp2x/gp2xmenu (a stand-in),
# and the menu the launcher charge.gpe from the FAT file system of the SD card, through /bin/sh
# (Debian's static busybox), with stdin on /dev/console and no controlling terminal.
#
# A second board, the GP2X (--board gp2x), is the handheld itself as far as its own kernel tells:
# Open2x's Linux 2.4.26 (tools/handheld/kernels/gp2x.sh) on the project's own MMSP2 board in QEMU
# (tools/handheld/emulator/qemu.sh), from a RAM disk with the Open2x firmware's own start-up: busybox's
# init, rcS, S10devices (a devfsd stand-in, /dev/GPIO by mknod) and S20menu starting the same menu
# stand-in; the SD card in the board's slot, through the kernel's own SD driver, at /mnt/sd. The
# buttons are the handheld's own driver reading the board's GPIO pins.
#
#   make RELEASE_ZIP OUT_DIR [--gp2x OPEN2X_PREFIX [--kernel KERNELS] [--model MODELS] [--sdl]]
#       into OUT_DIR: the kernel (Debian's linux source, versatile_defconfig with
#       tools/handheld/kernels/versatile/kernel.config over it; built once per machine and cached), an
#       initramfs with the init (tools/handheld/guest/init.c), the menu stand-in (gp2xmenu.c) and
#       busybox, and card.img, an SD card with the zip unpacked onto it; with --gp2x also
#       OUT_DIR/gp2x/: the handheld's kernel, QEMU with the GP2X board, the RAM disk, built by the
#       handheld's toolchain at OPEN2X_PREFIX, and card.img, an SD card with a partition table and
#       the zip unpacked onto its FAT partition; with --kernel or --model (lists, such as
#       open2x,maker and f100,f200) also each of those kernels there is
#       (tools/handheld/kernels/gp2x.sh) in OUT_DIR/gp2x/KERNEL-MODEL/, beside any made before;
#       with --sdl also SDL 1.2's own test programs on the GP2X board's card, in sdl-tests/ beside
#       charge/, each with its launcher and the files it reads (tools/handheld/guest/sdl.sh, built
#       once per machine and cached)
#   boot OUT_DIR [--board versatile|gp2x] [--launcher NAME] [--interval MS] [--allegro-cfg FILE] [--no-vt]
#        [--keep-card CARD [--card-takes N]] [-- QEMU_ARGS...]
#       boots a board (versatile, the default, with 32 MB, as much as the handheld gives Linux;
#       gp2x with 64 MB, of which its kernel keeps 32); the game starts at once on a 320 x 240
#       16-bit framebuffer. --launcher charge-measure.gpe has the menu start the measurement
#       instead of charge.gpe; once it has gone back to the menu, the menu says on the serial
#       console each line of the charge-measured.txt it wrote. --interval edits the number in
#       charge.gpe, as a player would, and --allegro-cfg puts FILE beside the game as its
#       allegro.cfg, each on a copy of the card made once; --no-vt takes every virtual terminal
#       away, --no-sound every sound device. The guest's writes to the card are thrown away when
#       the emulator ends, unless --keep-card CARD: then the boot's card is the image CARD, made
#       as a copy of the card it would have had where there is none, and what the guest writes
#       stays on it (read it with mtools: mdir -i CARD ::, or CARD@@1M for the GP2X board's FAT
#       partition); a CARD that is there is booted as it is, so it can be played again. With
#       --card-takes N too, the card takes only the guest's first N writes, as if switched off
#       right after them (QEMU's blkdebug fails the rest; the guest goes on unaware).
#   on the Versatile board: --launch how the menu starts the game
#       (serial, the handheld's way and the default; null, stdin on /dev/null; vt, /dev/console on
#       tty1 with the kernel's console=tty1; tty1, tty1 as the controlling terminal; pty, typed to a
#       shell with job control on a pseudo-terminal)
#   on the GP2X board: --names devfsd (the default), the old names beside devfs's as devfsd makes
#       them, or devfs, devfs's alone; --run LAUNCHERS has the menu start those launchers on the
#       card one after another instead of the game, a start each, as a player would from the menu
#       (a list such as sdl-tests/testver.gpe,sdl-tests/graywin.gpe), then say how each program
#       ended and power off; --probe boots the probe of its drivers
#       (tools/handheld/guest/probe.c) instead of the firmware's start-up; --model boots that
#       model's machine (QEMU's gp2x-f100 or gp2x-f200: its buttons' pins) and --kernel another
#       kernel that make made for it (default open2x and f100: Open2x's for the F100); it says in
#       a line each the machine, the kernel (the Linux version line its console says first) and
#       the devices' naming
#   On both, the game's messages, the menu's starts and how the game ended come on the serial
#   console (first serial port); the second serial port takes 32-bit button words for /dev/GPIO
#   (bit 13 is B, bit 8 START); the third takes requests for the menu's watcher ("term", "intr").
#   Without QEMU_ARGS the console is this terminal and the screen a window.
#   play [OUT_DIR] [--board gp2x|versatile] [--model f100|f200] [--kernel open2x|maker]
#       boots it to be played (tools/handheld/play-emulated.sh): the screen in a window scaled up
#       by whole steps, the sound on this machine's, the keyboard on the buttons; OUT_DIR defaults
#       to build-gp2x-release/emulator
#
# Usage: tools/handheld/emulated-handheld.sh make RELEASE_ZIP OUT_DIR [--gp2x OPEN2X_PREFIX
#            [--kernel open2x|maker|open2x,maker] [--model f100|f200|f100,f200] [--sdl]]
#        tools/handheld/emulated-handheld.sh boot OUT_DIR [--board versatile|gp2x] [--names devfsd|devfs]
#            [--kernel open2x|maker] [--model f100|f200] [--launcher NAME] [--run LAUNCHERS] [--interval MS]
#            [--allegro-cfg FILE] [--no-sound] [--launch HOW] [--no-vt] [--probe] [--keep-card CARD
#            [--card-takes N]] [-- QEMU_ARGS...]
#        tools/handheld/emulated-handheld.sh play [OUT_DIR] [--board gp2x|versatile] [--model M] [--kernel K]
#   CHARGE_CACHE_DIR   where the kernels, QEMU, busybox and SDL are kept (default ~/.cache/charge)
set -euo pipefail
usage() { sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in
    -h | --help) usage; exit 0 ;;
    make | boot) ;;
    play) exec "$(dirname "$0")/play-emulated.sh" "${@:2}" ;;
    *) usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/../.."
root=$PWD
logs=$root/build-logs
mkdir -p "$logs"
# A card as small as QEMU takes (a power of two), with room beside the game.
card_kb=32768
# The GP2X board's card: its FAT partition from the first MiB, as a card's partition starts.
partition_sector=2048
export MTOOLS_SKIP_CHECK=1

build_programs() {
    local program
    for program in init gp2xmenu; do
        arm-linux-gnueabi-gcc -static -Os -Wall -Wextra -o "$out/$program" "tools/handheld/guest/$program.c"
    done
    tools/handheld/toolchain/arm-sysroot.sh "$out/busybox" busybox-static
}

# The init, the menu stand-in and a shell: the game itself is on the card.
make_initramfs() {
    local applet
    {
        echo "dir /dev 0755 0 0"
        echo "nod /dev/console 0600 0 0 c 5 1"
        for dir in /proc /sys /mnt /mnt/sd /bin /usr /usr/gp2x; do
            echo "dir $dir 0755 0 0"
        done
        echo "dir /tmp 1777 0 0"
        echo "file /init $out/init 0755 0 0"
        echo "file /usr/gp2x/gp2xmenu $out/gp2xmenu 0755 0 0"
        echo "file /bin/busybox $out/busybox/root/bin/busybox 0755 0 0"
        for applet in sh dirname cat ls ps kill sleep sync; do
            echo "slink /bin/$applet busybox 0777 0 0"
        done
    } >"$out/initramfs.list"
    "$kernel/gen_init_cpio" "$out/initramfs.list" | gzip -9 >"$out/initramfs.cpio.gz"
    cp "$kernel/zImage" "$kernel/versatile-pb.dtb" "$out/"
}

# copy_release CARD [FOLDER]: the release's charge/ folder (or FOLDER) onto the FAT image CARD,
# every byte of it (mcopy can say "Disk full" and still succeed).
copy_release() {
    local folder=${2:-$out/release/charge}
    rm -rf "$out/copied"
    mcopy -s -i "$1" "$folder" ::/
    mcopy -s -i "$1" "::/$(basename "$folder")" "$out/copied"
    diff -r "$folder" "$out/copied" >/dev/null || { echo "$folder does not fit on $1"; return 1; }
    rm -rf "$out/copied"
}

# The zip's charge/ folder on a FAT file system, as a player unzips it onto the card.
make_card() {
    rm -rf "$out/release" "$out"/card*.img
    mkdir -p "$out/release"
    (cd "$out/release" && cmake -E tar xf "$zip")
    [ -f "$out/release/charge/charge" ] || { echo "no charge/charge in $zip"; return 1; }
    mkfs.vfat -C -n CHARGE "$out/card.img" "$card_kb"
    copy_release "$out/card.img"
}

programs_initramfs_card() { build_programs && make_initramfs && make_card; }

# little_endian32 N: N's four bytes, low first, as printf escapes.
little_endian32() {
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24))
}

# The GP2X board's SD card, as a player's card comes: a partition table with one FAT16 partition
# (type 06) from the first MiB to the end, the kernel's /dev/mmcsd/disc0/part1, with the zip's
# charge/ folder on it. No root or loop device: the table is written by hand (its CHS fields say
# "beyond CHS", which Linux ignores), the file system at its offset.
make_gp2x_card() {
    local card=$gp2x/card.img sectors=$((card_kb * 2 - partition_sector))
    rm -f "$card"
    truncate -s "${card_kb}K" "$card"
    local entry='\x00\xfe\xff\xff\x06\xfe\xff\xff'
    printf %b "$entry$(little_endian32 $partition_sector)$(little_endian32 $sectors)" |
        dd of="$card" bs=1 seek=446 conv=notrunc status=none
    printf '\x55\xaa' | dd of="$card" bs=1 seek=510 conv=notrunc status=none
    mkfs.vfat --offset "$partition_sector" -h "$partition_sector" -n CHARGE "$card" $((sectors / 2))
    copy_release "$card@@$((partition_sector * 512))"
    [ -z "$gp2x_sdl" ] || copy_release "$card@@$((partition_sector * 512))" "$gp2x_sdl/card/sdl-tests"
}

# The GP2X's root, as the Open2x firmware's: busybox's init with the firmware's own inittab, rcS,
# S10devices, S20menu and fstab, and its version files open2x and issue (from the kernel's archive, with tools/handheld/guest/firmware.patch:
# no shell on the serial port, the maker's menu as the stand-in), a devfsd stand-in. An ext2 RAM
# disk of the first revision, which the 2.4 kernel reads; devfs is mounted over /dev by the kernel.
# The probe of the drivers rides along at /sbin/probe, for init=/sbin/probe.
make_gp2x_ramdisk() {
    local root=$gp2x/root applet skeleton=open2x-kernel/buildroot/target/generic/target_skeleton
    local cc=("$open2x/bin/arm-open2x-linux-gcc" -static -Os -std=gnu99 -Wall -Wextra)
    # The cards made for boots hold the release before this one.
    rm -rf "$root" "$gp2x"/card-*.img
    mkdir -p "$root"/{bin,sbin,dev,proc,tmp,opt,mnt/sd,usr/gp2x}
    tar -xJf "$gp2x_archive" -C "$root" --strip-components=5 \
        "$skeleton"/etc/{inittab,fstab,hostname,open2x,issue} "$skeleton"/etc/init.d/{rcS,S10devices,S20menu}
    patch -d "$root" -p1 --no-backup-if-mismatch <tools/handheld/guest/firmware.patch
    cp "$gp2x_busybox/bin/busybox" "$root/bin/"
    for applet in sh ash mount umount hostname mknod mkdir ln cat echo test [ dirname sleep sync ls ps kill; do
        ln -s busybox "$root/bin/$applet"
    done
    ln -s ../bin/busybox "$root/sbin/init"
    ln -s ../bin/busybox "$root/sbin/reboot"
    install -m 0755 tools/handheld/guest/devfsd "$root/sbin/devfsd"
    "${cc[@]}" -DCHARGE_GP2X_BOARD -o "$root/usr/gp2x/gp2xmenu" tools/handheld/guest/gp2xmenu.c
    "${cc[@]}" -o "$root/sbin/probe" tools/handheld/guest/probe.c
    make_gp2x_card
    cp "$gp2x_kernel/zImage" "$gp2x_kernel/linux-version" "$gp2x/"
    echo "$gp2x_qemu/bin/qemu-system-arm" >"$gp2x/qemu"
    # The root alone (2 MB) with room beside it, within the kernel's 8 MB a RAM disk.
    mke2fs -q -F -r 0 -b 1024 -m 0 -d "$root" "$gp2x/ramdisk.img" 4096
}

# The "Linux version" line of the kernel image ZIMAGE, which it says first on its console: the
# banner in its gzipped kernel.
linux_banner() {
    local at banner
    # Every stage reads its whole input: none ends early, and no pipe breaks.
    at=$(LC_ALL=C grep -obUaP '\x1f\x8b\x08' "$1" | LC_ALL=C sed -n '1s/:.*//p')
    banner=$( { tail -c +$((${at:-0} + 1)) "$1" | zcat 2>/dev/null || true; } |
        LC_ALL=C grep -ao 'Linux version [ -~]*' | sed -n 1p)
    echo "${banner:-no Linux version line in $1}"
}

# The folder of the GP2X kernel KERNEL MODEL in OUT_DIR: Open2x's for the F100 where it always was.
gp2x_kernel_dir() {
    if [ "$1/$2" = open2x/f100 ]; then echo "$out/gp2x"; else echo "$out/gp2x/$1-$2"; fi
}

if [ "$1" = make ]; then
    zip=$(realpath "${2:?usage: $0 make RELEASE_ZIP OUT_DIR [--gp2x OPEN2X_PREFIX [--kernel K] [--model M]]}")
    mkdir -p "${3:?usage: $0 make RELEASE_ZIP OUT_DIR [--gp2x OPEN2X_PREFIX [--kernel K] [--model M]]}"
    out=$(realpath "$3")
    shift 3
    open2x="" kernels=open2x models=f100 sdl=""
    while [ $# -gt 0 ]; do
        case $1 in
            --gp2x) open2x=${2:?--gp2x OPEN2X_PREFIX}; shift 2 ;;
            --kernel) [[ ${2:-} =~ ^(open2x|maker)(,(open2x|maker))*$ ]] || { usage >&2; exit 2; }; kernels=${2//,/ }; shift 2 ;;
            --model) [[ ${2:-} =~ ^(f100|f200)(,(f100|f200))*$ ]] || { usage >&2; exit 2; }; models=${2//,/ }; shift 2 ;;
            --sdl) sdl=yes; shift ;;
            *) usage >&2; exit 2 ;;
        esac
    done
    # Every kernel asked for but the default, which is always made; the maker's has no F200 build.
    others=()
    for which in $kernels; do
        for model in $models; do
            [ "$which/$model" = open2x/f100 ] || [ "$which/$model" = maker/f200 ] || others+=("$which/$model")
        done
    done
    if [ "$kernels $models" = "maker f200" ]; then
        echo "the maker's kernel has no F200 build (its first firmware knew no F200): use --model f100 with --kernel maker" >&2
        exit 2
    elif [ -z "$open2x" ] && [ ${#others[@]} -gt 0 ]; then
        echo "--kernel and --model need --gp2x OPEN2X_PREFIX" >&2
        exit 2
    elif [ -z "$open2x" ] && [ -n "$sdl" ]; then
        echo "--sdl needs --gp2x OPEN2X_PREFIX: SDL's tests go on the GP2X board's card" >&2
        exit 2
    fi
    kernel=$(tools/handheld/kernels/versatile.sh)
    source tools/lib/logged.sh
    logged emulator "$logs/emulator-make.log" \
        "the init, the menu stand-in and busybox in an initramfs, and an SD card with $(basename "$zip")" \
        programs_initramfs_card
    if [ -n "$open2x" ]; then
        gp2x_kernel=$(tools/handheld/kernels/gp2x.sh "$open2x")
        gp2x_qemu=$(tools/handheld/emulator/qemu.sh)
        gp2x_busybox=$(tools/handheld/guest/busybox.sh "$open2x")
        gp2x_sdl=""
        [ -z "$sdl" ] || gp2x_sdl=$(tools/handheld/guest/sdl.sh "$open2x")
        gp2x_archive=${CHARGE_OPEN2X_KERNEL_ARCHIVE:-$root/../shared/open2x/open2x-kernel-src.tar.xz}
        gp2x=$out/gp2x
        mkdir -p "$gp2x"
        logged gp2x "$logs/gp2x-make.log" "the GP2X board's RAM disk: the firmware's start-up, the menu stand-in, the card" \
            make_gp2x_ramdisk
        for other in "${others[@]}"; do
            which=${other%/*} model=${other#*/}
            built=$(tools/handheld/kernels/gp2x.sh "$open2x" --kernel "$which" --model "$model")
            mkdir -p "$(gp2x_kernel_dir "$which" "$model")"
            cp "$built/zImage" "$built/linux-version" "$(gp2x_kernel_dir "$which" "$model")/"
        done
    fi
    exit 0
fi

out=$(realpath "${2:?usage: $0 boot OUT_DIR [--board versatile|gp2x] [--names devfsd|devfs] [--kernel K] [--model M] [--launcher NAME] [--interval MS] [--allegro-cfg FILE] [--no-sound] [--launch HOW] [--no-vt] [--probe] [--keep-card CARD [--card-takes N]] [-- QEMU_ARGS...]}")
shift 2
board=versatile names=devfsd which=open2x model=f100 interval=1000 config="" keep="" takes="" run="" settings="" consoles="console=ttyAMA0" versatile_only="" gp2x_only=""
while [ $# -gt 0 ]; do
    case $1 in
        --board) case ${2:-} in versatile | gp2x) board=$2 ;; *) usage >&2; exit 2 ;; esac; shift 2 ;;
        --names) case ${2:-} in devfsd | devfs) names=$2 ;; *) usage >&2; exit 2 ;; esac; gp2x_only+=" $1 $2"; shift 2 ;;
        --probe) settings+=" init=/sbin/probe"; gp2x_only+=" $1"; shift ;;
        --kernel) case ${2:-} in open2x | maker) which=$2 ;; *) usage >&2; exit 2 ;; esac; gp2x_only+=" $1 $2"; shift 2 ;;
        --model) case ${2:-} in f100 | f200) model=$2 ;; *) usage >&2; exit 2 ;; esac; gp2x_only+=" $1 $2"; shift 2 ;;
        --launcher)
            # A launcher in the card's charge/ folder, by its name alone.
            [[ ${2:-} =~ ^[A-Za-z0-9_-][A-Za-z0-9._-]*\.gpe$ ]] || { usage >&2; exit 2; }
            settings+=" charge_launcher=$2"; shift 2 ;;
        --interval) interval=${2:?--interval MS}; shift 2 ;;
        --allegro-cfg) config=$(realpath -e "${2:?--allegro-cfg FILE}") || exit 2; shift 2 ;;
        --no-sound) settings+=" charge_sound=off"; shift ;;
        --no-vt) settings+=" charge_vt=none"; shift ;;
        --keep-card) keep=$(realpath -m "${2:?--keep-card CARD}"); shift 2 ;;
        --card-takes) [[ ${2:-} =~ ^[0-9]+$ ]] || { usage >&2; exit 2; }; takes=$2; shift 2 ;;
        --run)
            # Launchers in folders of the card, FOLDER/NAME.gpe, separated by commas.
            [[ ${2:-} =~ ^[A-Za-z0-9_-]+/[A-Za-z0-9_-][A-Za-z0-9._-]*\.gpe(,[A-Za-z0-9_-]+/[A-Za-z0-9_-][A-Za-z0-9._-]*\.gpe)*$ ]] ||
                { usage >&2; exit 2; }
            run=$2 settings+=" charge_run=$2" gp2x_only+=" $1"; shift 2 ;;
        --launch)
            case ${2:-} in
                serial) settings+=" charge_launch=$2" ;;
                null | tty1 | pty) settings+=" charge_launch=$2"; versatile_only+=" $1 $2" ;;
                # The last console named is /dev/console.
                vt) settings+=" charge_launch=serial"; consoles+=" console=tty1"; versatile_only+=" $1 $2" ;;
                *) usage >&2; exit 2 ;;
            esac
            shift 2 ;;
        --) shift; break ;;
        *) usage >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || set -- -serial stdio -serial null
if [ -n "$takes" ] && [ -z "$keep" ]; then
    echo "--card-takes needs --keep-card CARD: the card whose writes it cuts" >&2
    exit 2
fi
if [ "$board" = gp2x ] && [ -n "$versatile_only" ]; then
    echo "only the Versatile board takes$versatile_only" >&2
    exit 2
elif [ "$board" = versatile ] && [ -n "$gp2x_only" ]; then
    echo "only the GP2X board takes$gp2x_only" >&2
    exit 2
fi

# CARD with the launcher's interval and FILE beside the game as its allegro.cfg, made once as
# OUT_DIR/NAME-KEY.img (booted with its writes thrown away, it stays as made); prints its path. Its
# FAT file system starts OFFSET bytes in (mtools' CARD@@OFFSET), if it does not start at 0.
card_for() {
    local card=$1 name=$2 at=${3:+@@$3}
    if [ "$interval" = 1000 ] && [ -z "$config" ]; then
        echo "$card"
        return
    fi
    local made=$out/$name-$( { echo "$interval"; [ -z "$config" ] || cat "$config"; } | sha256sum | cut -c1-12).img
    if [ ! -f "$made" ]; then
        sed "s|\./charge 1000|./charge $interval|" "$out/release/charge/charge.gpe" >"$made.gpe"
        grep -q "\./charge $interval\$" "$made.gpe" || { echo "no ./charge 1000 in charge.gpe" >&2; exit 1; }
        cp "$card" "$made.new"
        mcopy -o -i "$made.new$at" "$made.gpe" ::/charge/charge.gpe
        [ -z "$config" ] || mcopy -o -i "$made.new$at" "$config" ::/charge/allegro.cfg
        mv "$made.new" "$made"
        rm -f "$made.gpe"
    fi
    echo "$made"
}

# The -drive of the SD card CARD: its writes thrown away when the emulator ends, or with
# --keep-card kept on that card, made from CARD where it is not there yet.
card_drive() {
    if [ -z "$keep" ]; then
        echo "if=sd,format=raw,snapshot=on,file=$1"
        return
    fi
    [ -f "$keep" ] || cp "$1" "$keep" || exit 1
    if [ -z "$takes" ]; then
        echo "if=sd,format=raw,file=$keep"
        return
    fi
    # --card-takes N: QEMU's blkdebug counts the guest's writes through states 1 to N + 1 and fails
    # every one from then on, each said on QEMU's log ("write error on host side"), so the card holds
    # what a switch-off right after the Nth write would have left.
    local rules=$keep.blkdebug state
    : >"$rules"
    for ((state = 1; state <= takes; state++)); do
        printf '[set-state]\nevent = "pwritev"\nstate = "%d"\nnew_state = "%d"\n\n' $state $((state + 1)) >>"$rules"
    done
    printf '[inject-error]\nevent = "pwritev"\nstate = "%d"\nerrno = "5"\nonce = "off"\n' $((takes + 1)) >>"$rules"
    echo "if=sd,driver=blkdebug,config=$rules,image.driver=file,image.filename=$keep"
}

if [ "$board" = gp2x ]; then
    [ -f "$out/gp2x/ramdisk.img" ] || { echo "no GP2X board in $out: make it with --gp2x" >&2; exit 1; }
    zimage=$(gp2x_kernel_dir "$which" "$model")/zImage
    if [ "$which/$model" = maker/f200 ]; then
        echo "the maker's kernel has no F200 build (its first firmware knew no F200): use --model f100 with --kernel maker" >&2
        exit 2
    elif [ ! -f "$zimage" ]; then
        echo "no $which kernel for the ${model^^} in $out: make it with --gp2x OPEN2X_PREFIX --kernel $which --model $model" >&2
        exit 1
    fi
    card=$(card_for "$out/gp2x/card.img" gp2x/card $((partition_sector * 512)))
    drive=$(card_drive "$card")
    for launcher in ${run//,/ }; do
        mdir -i "${keep:-$card}@@$((partition_sector * 512))" "::/$launcher" >/dev/null 2>&1 || {
            echo "no $launcher on the card ${keep:-$card}: make it with --sdl for SDL's tests" >&2
            exit 1
        }
    done
    # What boots, a line each: the machine, the kernel by the version line it says first on its
    # console, and the devices' names.
    case $model in
        f100) echo "gp2x: the machine: gp2x-f100, the GP2X F100, its stick on GPIO M0 to M7" >&2 ;;
        f200) echo "gp2x: the machine: gp2x-f200, the GP2X F200, its pad on GPIO M0, M4, M2 and M6" >&2 ;;
    esac
    echo "gp2x: the kernel: $(linux_banner "$zimage")" >&2
    if [[ $settings == *init=/sbin/probe* ]]; then
        echo "gp2x: the naming: devfs's alone, as the probe runs no devfsd" >&2
    elif [ "$names" = devfsd ]; then
        echo "gp2x: the naming: devfsd's, the old names beside devfs's" >&2
    else
        echo "gp2x: the naming: devfs's alone" >&2
    fi
    exec "$(cat "$out/gp2x/qemu")" -M "gp2x-$model" -m 64 -no-reboot -kernel "$zimage" -initrd "$out/gp2x/ramdisk.img" \
        -drive "$drive" -append "console=ttyS0 root=/dev/ram0 rw charge_names=$names$settings" "$@"
fi
drive=$(card_drive "$(card_for "$out/card.img" card)")
# video=...M: the screen's mode from the kernel's own timings, since the display has no list of
# modes; without it, 320 x 240 is refused and the console falls back to 800 x 600.
exec qemu-system-arm -M versatilepb -m 32 -no-reboot -kernel "$out/zImage" -dtb "$out/versatile-pb.dtb" \
    -initrd "$out/initramfs.cpio.gz" -drive "$drive" \
    -append "$consoles video=320x240M-16@60 quiet$settings" "$@"
