#!/usr/bin/env bash
# Builds charge's Debian package from this tree's debian/ (in build-package/) and installs it with
# apt-get, as root or through sudo: the game in the desktop's menu (Games), `charge 1000` from a
# terminal (root: /usr/games/charge 1000), `man charge`. `apt-get purge charge` takes it all away.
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
build=$PWD/build-package
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
arch=$(dpkg --print-architecture)
deb=$build/charge_${version}_$arch.deb

# dpkg-buildpackage builds in the tree it is given and writes the package beside that tree: so it
# builds a copy of the sources (without git's folder and the build trees) in build-package/, and
# only the package is kept from what it writes there.
build_package() {
    rm -rf "$build" && mkdir -p "$build/charge"
    tar -c --anchored --exclude=./.git --exclude='./build*' --exclude='./obj-*' . | tar -x -C "$build/charge"
    (cd "$build/charge" && dpkg-buildpackage -b -us -uc -J"$(nproc)") &&
        find "$build" -mindepth 1 -maxdepth 1 ! -name "$(basename "$deb")" -exec rm -rf {} +
}

logged package "$logs/package-build.log" "building the Debian package with dpkg-buildpackage (build-package)" build_package
if [ "${1:-}" != --package-only ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "   package: installing it with apt-get" >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >&2
    echo "   installed: charge is in the menu's games; from a terminal: charge 1000 (as root: /usr/games/charge 1000)" >&2
fi
echo "$deb"
