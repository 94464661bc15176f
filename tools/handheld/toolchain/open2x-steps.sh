# Sourced by open2x-toolchain.sh beside it, not run: the steps that build the toolchain and
# its Allegro. The cache is keyed by this file and the archive, so a change here builds afresh and
# a change to the script's messages does not. Set before sourcing: archive, prefix, stage.
target=arm-open2x-linux
work=$prefix.build
src=$work/open2x-toolchain/toolchain

unpack() {
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    tar -xJf "$archive" -C "$work"
}

# What today's host tools need from these 2005 sources; nothing else is changed.
mend_sources() {
    # make 4 tries the Objective-C rule first when .m comes before .c.
    sed -i 's/^\.SUFFIXES: \.m \.c /.SUFFIXES: .c .m /' "$src/binutils-2.16.1/gprof/Makefile.in"
    # The version checks know only the tools of their day.
    sed -i -e 's/^    2\.1\[3-9\]\*)$/    2.1[3-9]* | 2.[2-9][0-9]*)/' \
           -e 's/^    3\.\[2-9\]\* | 4\.\[0-9\]\* )$/    3.[2-9]* | 4.[0-9]* | [5-9].* | [1-9][0-9].* )/' \
           -e 's/^    3\.79\* | 3\.\[89\]\*)$/    3.79* | 3.[89]* | [4-9].*)/' "$src/glibc-2.3.5/configure"
    # make 4 refuses a rule that mixes a pattern target with plain ones.
    sed -i 's|^\$(objpfx)stubs \.\./po/manual\.pot \$(objpfx)stamp%:$|$(objpfx)stamp%:\n\t$(make-target-directory)\n\ttouch $@\n$(objpfx)stubs ../po/manual.pot:|' \
        "$src/glibc-2.3.5/manual/Makefile"
    grep -q '^\.SUFFIXES: \.c \.m ' "$src/binutils-2.16.1/gprof/Makefile.in"
    [ "$(grep -cF '2.1[3-9]* | 2.[2-9][0-9]*)' "$src/glibc-2.3.5/configure")" -eq 2 ]
    grep -qF '[1-9][0-9].* )' "$src/glibc-2.3.5/configure"
    grep -qF '3.[89]* | [4-9].*)' "$src/glibc-2.3.5/configure"
    grep -q '^\$(objpfx)stubs \.\./po/manual\.pot:$' "$src/glibc-2.3.5/manual/Makefile"
}

linux_headers() {
    mkdir -p "$prefix/$target/include/asm" "$prefix/$target/include/linux"
    cp -RHp "$src"/linux-headers-2.6.12.0/include/asm-arm/*.h "$prefix/$target/include/asm"
    cp -RHp "$src"/linux-headers-2.6.12.0/include/linux/*.h "$prefix/$target/include/linux"
}

binutils() {
    mkdir -p "$src/binutils-2.16.1/build"
    cd "$src/binutils-2.16.1/build"
    ../configure --prefix="$prefix" --target=$target --disable-nls --disable-shared
    make -j"$(nproc)"
    make install
}

glibc_configure() {
    ../configure --prefix="$prefix/$target" --build="$(uname -m)" --host=$target --disable-nls \
        --enable-add-ons=linuxthreads --enable-omitfp --enable-shared --with-headers="$prefix/$target/include" \
        --without-fp
}

glibc_headers() {
    mkdir -p "$src/glibc-2.3.5/build-stage1"
    cd "$src/glibc-2.3.5/build-stage1"
    glibc_configure
    make install-headers
    touch "$prefix/$target/include/gnu/stubs.h"
    cp bits/stdio_lim.h "$prefix/$target/include/bits/stdio_lim.h"
}

gcc_configure() {
    ../configure --prefix="$prefix" --target=$target --disable-libmudflap --disable-libssp \
        --disable-libstdcxx-pch --disable-multilib --disable-nls --disable-shared --enable-c99 \
        --enable-__cxa_atexit --enable-cxx-flags=-mcpu=arm920t --enable-languages="$1" --enable-long-long \
        --enable-symvers=gnu --enable-threads=posix --with-cpu=arm920t --with-float=soft
}

# GCC 12 builds GCC 4.0's C with C99 inline rules unless told otherwise.
gcc_make() { make -j"$(nproc)" CFLAGS="-g -O2 -fgnu89-inline" CFLAGS_FOR_TARGET="-O2 -g" "$@"; }

gcc_c_only() {
    mkdir -p "$src/gcc-4.0.2/build-stage1"
    cd "$src/gcc-4.0.2/build-stage1"
    gcc_configure c
    gcc_make all-gcc
    make install-gcc
}

glibc() {
    mkdir -p "$src/glibc-2.3.5/build-stage2"
    cd "$src/glibc-2.3.5/build-stage2"
    glibc_configure
    make -j"$(nproc)"
    make install
}

gcc_c_and_cxx() {
    mkdir -p "$src/gcc-4.0.2/build-stage2"
    cd "$src/gcc-4.0.2/build-stage2"
    gcc_configure c,c++
    gcc_make all
    make install
    # No sys-include existed when GCC was built, so its limits.h never pulls in the C library's
    # (no PATH_MAX): make it as GCC does when it finds one.
    local dir
    dir=$("$prefix/bin/$target-gcc" -print-file-name=include)
    cat "$src"/gcc-4.0.2/gcc/{limitx.h,glimits.h,limity.h} >"$dir/limits.h"
}

# Allegro's configuration runs small test programs: under qemu-arm on an ARMv4T core, against
# the toolchain's own C library.
allegro() {
    cat >"$prefix/allegro-toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER $prefix/bin/$target-gcc)
set(CMAKE_CXX_COMPILER $prefix/bin/$target-g++)
set(CMAKE_C_FLAGS_INIT "-mcpu=arm920t -mtune=arm920t -msoft-float")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu ti925t -L $prefix/$target)
set(CMAKE_FIND_ROOT_PATH $prefix/$target)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TOOLCHAIN
    tools/quality/allegro-build.sh "$prefix/allegro" -DCMAKE_TOOLCHAIN_FILE="$prefix/allegro-toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DWANT_LINUX_CONSOLE=ON -DWANT_LINUX_FBCON=ON -DWANT_OSS=ON
    rm -rf "$prefix/allegro-build"
    cat >"$prefix/bin/gp2x-allegro-config" <<CONFIG
#!/bin/sh
# The handheld's Allegro (4.4 from Debian's source, built by tools/handheld/toolchain/open2x-toolchain.sh).
case "\$1" in
    --version) echo 4.4 ;;
    --cflags) echo "-I$prefix/allegro/include" ;;
    --libs) echo "-L$prefix/allegro/lib -lalleg -lpthread -lm" ;;
    *) echo "usage: \$0 --version|--cflags|--libs" >&2; exit 1 ;;
esac
CONFIG
    chmod +x "$prefix/bin/gp2x-allegro-config"
}

build_toolchain() {
    export PATH=$prefix/bin:$PATH
    stage unpack "unpacking $(basename "$archive")" unpack
    stage mend "mending the sources for today's host tools" mend_sources
    stage headers "Linux 2.6.12 headers" linux_headers
    stage binutils "binutils 2.16.1" binutils
    stage glibc-headers "glibc 2.3.5 headers" glibc_headers
    stage gcc-c "GCC 4.0.2, C only" gcc_c_only
    stage glibc "glibc 2.3.5 with LinuxThreads" glibc
    stage gcc-cxx "GCC 4.0.2, C and C++" gcc_c_and_cxx
    rm -rf "$work" "$prefix/.allegro"
}
