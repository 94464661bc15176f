#!/usr/bin/env bash
# Builds charge's Debian package from this tree (build-package/) and installs it with apt-get, as
# root or through sudo: the game in the desktop's menu (Games), `charge 1000` from a terminal,
# `man charge`. `apt-get purge charge` takes it all away again.
#
# Usage: tools/install.sh [--package-only]
#   --package-only   build the package and print its path as the last line; install nothing
set -euo pipefail
usage() { sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; "" | --package-only) ;; *) usage >&2; exit 2 ;; esac
cd "$(dirname "$0")/.."
tools/setup.sh package
source tools/lib/logged.sh
logs=$PWD/build-logs
mkdir -p "$logs"
build=$PWD/build-package root=$PWD/build-package/root
version=$(sed -n 's/^project(charge VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
deb=$build/charge_${version}_$arch.deb

build_and_install_into_root() {
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCHARGE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr &&
        cmake --build "$build" -j"$(nproc)" &&
        rm -rf "$root" &&
        DESTDIR=$root cmake --install "$build" --strip
}

# Debian's own parts: the copyright, a changelog, compressed manual page, the dependencies found
# from the program's libraries, the control file and the files' checksums.
make_package() {
    local doc=$root/usr/share/doc/charge
    mkdir -p "$doc" "$root/DEBIAN" "$build/shlibs/debian"
    {
        echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
        echo "Upstream-Name: charge"
        echo
        echo "Files: *"
        echo "Copyright: 2026 the charge developers"
        echo "License: Expat"
        sed 's/^$/./; s/^/ /' LICENSE | sed '1,4d'
    } >"$doc/copyright"
    printf 'charge (%s) unstable; urgency=low\n\n  * Built from its sources by tools/install.sh.\n\n -- charge developers <charge@example.org>  %s\n' \
        "$version" "$(date -R -d @"$(git log -1 --format=%ct 2>/dev/null || date +%s)")" | gzip -9n >"$doc/changelog.gz"
    gzip -9n "$root/usr/share/man/man6/charge.6"
    printf 'Source: charge\n\nPackage: charge\nArchitecture: any\n' >"$build/shlibs/debian/control"
    local depends
    depends=$(cd "$build/shlibs" && dpkg-shlibdeps -O "$root/usr/lib/games/charge/charge" | sed -n 's/^shlibs:Depends=//p')
    cat >"$root/DEBIAN/control" <<CONTROL
Package: charge
Version: $version
Architecture: $arch
Maintainer: charge developers <charge@example.org>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: games
Priority: optional
Description: hold B while the light is green
 A small reaction-and-endurance game, made for the GP2X handheld and played
 here in a window: a light turns from red to green and back; holding F while
 it is green charges a staircase of seven lamps, and a fanfare plays at 1200.
 Holding F while it is red empties the charge.
CONTROL
    (cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
    chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
    find "$root" -type d -exec chmod 0755 {} +
    dpkg-deb --root-owner-group -Zxz --build "$root" "$deb"
}

logged package "$logs/package-build.log" "building the game for the package (build-package)" build_and_install_into_root
logged package "$logs/package-deb.log" "making the Debian package" make_package
if [ "${1:-}" != --package-only ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "   package: installing it with apt-get" >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >&2
    echo "   installed: charge is in the menu's games; from a terminal: charge 1000" >&2
fi
echo "$deb"
