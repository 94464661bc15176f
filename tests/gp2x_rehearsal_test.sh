#!/usr/bin/env bash
# Checks on the rehearsed handheld build (cmake/gp2x.cmake with the stand-in toolchain):
#   gp2x_rehearsal_test.sh standin BUILD    the compiler that build used acts as GCC 4.1 would: it
#                                           says 4.1.2, takes C++98, refuses C++11 and newer options;
#   gp2x_rehearsal_test.sh missing BUILD    cmake/gp2x.cmake names a missing compiler, and a missing
#                                           config script, and says what to install or pass;
#   gp2x_rehearsal_test.sh static BUILD     the game is a static 32-bit ARM executable;
#   gp2x_rehearsal_test.sh armv4t BUILD     each of the game's objects is built for ARMv4T, and
#                                           its code in the linked game has no ARMv5 instruction;
#   gp2x_rehearsal_test.sh usage BUILD      under qemu-arm, bad intervals give exit 2 and the usage;
#   gp2x_rehearsal_test.sh noscreen BUILD   under qemu-arm, with no console or framebuffer to be had
#                                           (a private /dev), a clear message and a non-zero exit.
# Exit 77: the check cannot run here.
set -euo pipefail
check=$1 build=$2
game=$build/charge
objects=("$build"/CMakeFiles/{gpio_pad,game,charge}.dir/src/*.o)
fail=0
failed() { echo "$*"; fail=1; }
# The compiler that build was configured with, as CMake recorded it.
compiler() { sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake; }

case $check in
standin)
    cxx=$(compiler)
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    printf '#include <stdint.h>\nint main() { int* p = 0; return p ? 1 : 0; }\n' >"$scratch/old.cpp"
    printf 'int main() { int* p = nullptr; return p ? 1 : 0; }\n' >"$scratch/new.cpp"
    printf 'struct S { int x = 1; };\nint main() { return S().x; }\n' >"$scratch/init.cpp"
    "$cxx" --version | grep -q '4\.1\.2' || failed "--version does not say 4.1.2"
    [ "$("$cxx" -dumpversion)" = 4.1.2 ] || failed "-dumpversion does not say 4.1.2"
    "$cxx" -mcpu=arm920t -c "$scratch/old.cpp" -o "$scratch/old.o" || failed "C++98 does not compile"
    for source in new init; do
        ! "$cxx" -c "$scratch/$source.cpp" -o "$scratch/$source.o" 2>/dev/null || failed "$source.cpp (C++11) compiled"
    done
    for option in -std=c++11 -std=gnu++17 -Wpedantic -Werror=format -fdiagnostics-color=always; do
        ! "$cxx" "$option" -c "$scratch/old.cpp" -o "$scratch/x.o" 2>/dev/null || failed "took $option"
    done
    ;;
missing)
    cxx=$(compiler)
    source=$(cd "$(dirname "$0")/.." && pwd)
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    # configure_says PREFIX TEXT...: configuring with that prefix fails, saying each TEXT.
    configure_says() {
        local prefix=$1 out
        shift
        rm -rf "$scratch/tree"
        if out=$(PATH=/usr/bin:/bin cmake -S "$source" -B "$scratch/tree" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/gp2x.cmake" \
                       -DGP2X_PREFIX="$prefix" 2>&1); then
            failed "configured with prefix $prefix"; return
        fi
        out=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
        for want in "$@"; do
            grep -qF -- "$want" <<<"$out" || failed "prefix $prefix: the message does not say \"$want\": $out"
        done
    }
    configure_says "$scratch/none/arm-nothing-linux-" "cannot find the handheld's compiler $scratch/none/arm-nothing-linux-g" \
        "install the GP2X toolchain" "-DGP2X_PREFIX="
    # A compiler with no config script beside it or on the PATH.
    mkdir -p "$scratch/bin"
    ln -s "$cxx" "$scratch/bin/arm-lone-linux-g++"
    ln -s "${cxx%g++}gcc" "$scratch/bin/arm-lone-linux-gcc"
    configure_says "$scratch/bin/arm-lone-linux-" "cannot find gp2x-allegro-config" "-DGP2X_ALLEGRO_PREFIX="
    ;;
static)
    header=$(arm-linux-gnueabi-readelf -h -l "$game")
    grep -q 'Class: *ELF32' <<<"$header" || failed "not a 32-bit ELF"
    grep -q 'Machine: *ARM' <<<"$header" || failed "not an ARM executable"
    grep -q 'Type: *EXEC' <<<"$header" || failed "not a plain executable"
    ! grep -qE '^ *(INTERP|DYNAMIC) ' <<<"$header" || failed "dynamically linked"
    ;;
armv4t)
    for unit in gpio_pad game tga_check main; do
        [ -f "$(ls "$build"/CMakeFiles/*.dir/src/$unit.cpp.o 2>/dev/null | head -n 1)" ] ||
            failed "no object for src/$unit.cpp among: ${objects[*]}"
    done
    for o in "${objects[@]}"; do
        arch=$(arm-linux-gnueabi-readelf -A "$o" | sed -n 's/^ *Tag_CPU_arch: *//p')
        [ "$arch" = v4T ] || failed "$(basename "$o") is built for '$arch', not v4T"
    done
    # The game's own functions, found by name in the linked binary's disassembly.
    own=$(arm-linux-gnueabi-nm --defined-only "${objects[@]}" | awk '$2 ~ /^[Tt]$/ { print $3 }' | sort -u)
    report=$(arm-linux-gnueabi-objdump -d --no-show-raw-insn "$game" | awk -v own="$own" '
        BEGIN { n = split(own, names, "\n"); for (i = 1; i <= n; i++) mine[names[i]] = 1 }
        /^[0-9a-f]+ <.*>:$/ { name = $2; gsub(/[<>:]/, "", name); inside = name in mine; if (inside) seen++; next }
        inside && $2 ~ /^(blx|clz|ldrd|strd|pld)/ { print "ARMv5 instruction in " name ": " $0 }
        END { print "functions: " seen + 0 }')
    grep -v '^functions: ' <<<"$report" || true
    grep -q '^ARMv5' <<<"$report" && fail=1
    seen=$(sed -n 's/^functions: //p' <<<"$report")
    [ "$seen" -ge 10 ] || failed "found only $seen of the game's functions in the linked binary"
    ;;
usage)
    for arg in "" abc 0 -5 1800001 " 12"; do
        status=0
        err=$(qemu-arm "$game" "$arg" 2>&1 >/dev/null) || status=$?
        [ "$status" -eq 2 ] || failed "interval '$arg': exit $status, not 2"
        grep -q "usage: charge INTERVAL_MS" <<<"$err" || failed "interval '$arg': no usage in: $err"
    done
    status=0
    err=$(qemu-arm "$game" 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] && grep -q "the interval is missing" <<<"$err" || failed "no interval: exit $status, $err"
    ;;
noscreen)
    # Only null, zero and urandom in a private /dev: no console, no framebuffer, no sound.
    keep=$(mktemp -d)
    trap 'rm -rf "$keep"' EXIT
    bare_dev='set -e
        for d in null zero urandom; do touch "$0/$d"; mount --bind "/dev/$d" "$0/$d"; done
        mount -t tmpfs none /dev
        for d in null zero urandom; do touch "/dev/$d"; mount --bind "$0/$d" "/dev/$d"; done'
    if ! unshare -m --propagation private bash -c "$bare_dev" "$keep" >/dev/null 2>&1; then
        echo "no private mount namespace here (needs root)"
        exit 77
    fi
    status=0
    err=$(unshare -m --propagation private bash -c "$bare_dev"'
        cd "$1" && exec setsid qemu-arm ./charge 1000 </dev/null' "$keep" "$build" 2>&1) || status=$?
    echo "exit $status: $err"
    [ "$status" -ne 0 ] || failed "exit 0 with no screen"
    [ "$status" -lt 128 ] || failed "ended by a signal"
    # Every line is the game's own; one says why it cannot start (another may say it has no sound).
    ! grep -qv '^charge: ' <<<"$err" || failed "lines that are not the game's own"
    [ "$(grep -cE '^charge: cannot (start|set)' <<<"$err")" -eq 1 ] || failed "no one clear line saying why"
    ;;
*)
    echo "unknown check $check"; exit 2 ;;
esac
exit $fail
