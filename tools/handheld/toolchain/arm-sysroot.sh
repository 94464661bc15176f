#!/usr/bin/env bash
# Unpacks Debian's armel Allegro, GoogleTest and their runtime libraries, or the PACKAGEs named,
# into DIR/root, a private sysroot, without installing them: the desktop's own amd64 packages stay
# as they are. Done once: again only when the packages asked for change.
#
# Usage: tools/handheld/toolchain/arm-sysroot.sh DIR [PACKAGE...]
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac

dir=${1:?usage: $0 DIR [PACKAGE...]}
shift
packages=("$@")
[ $# -gt 0 ] || packages=(liballegro4.4 liballegro4-dev libgtest-dev libasound2 libx11-6 libxau6 libxcb1 libxcursor1
          libxdmcp6 libxext6 libxfixes3 libxpm4 libxrender1 libxxf86dga1 libxxf86vm1 libbsd0 libmd0
          libc6 libgcc-s1 libstdc++6 libevdev2 libevdev-dev)
stamp="$dir/.packages"
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "${packages[*]}" ] && exit 0

rm -rf "$dir"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/debs" "$dir/root"
: >"$dir/apt/status"
# A private apt state that only knows armel, so the machine's own lists and
# architectures are never touched.
apt=(-o Dir::State::Lists="$dir/apt/lists" -o Dir::Cache="$dir/apt/cache"
     -o Dir::State::status="$dir/apt/status" -o APT::Architecture=armel
     -o APT::Architectures::=armel -o APT::Sandbox::User=root)
apt-get "${apt[@]}" update -qq
(cd "$dir/debs" && apt-get "${apt[@]}" download -qq "${packages[@]}")
for deb in "$dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$dir/root"
done
echo "${packages[*]}" >"$stamp"
