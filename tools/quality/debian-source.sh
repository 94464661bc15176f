#!/usr/bin/env bash
# Fetches the source package PACKAGE of Debian 12 (bookworm) and unpacks its upstream tarball into
# DIR/src, once. A private apt state with one deb-src entry keeps the machine's own lists as they
# are; the tarball must match its checksum in the signed source description. Debian's own patches
# are not applied: the upstream tarball builds as it is (and Debian's diff may be gone from the
# archive). Writes the version it unpacked to DIR/version. With MEMBERS (tar patterns, without the
# tarball's top folder), only those are unpacked.
#
# Usage: tools/quality/debian-source.sh PACKAGE DIR [MEMBERS...]   (for example allegro4.4 build-allegro-source)
set -euo pipefail
case "${1:-}" in -h | --help | "") sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; [ -n "${1:-}" ]; exit ;; esac
package=$1
dir=${2:?usage: $0 PACKAGE DIR [MEMBERS...]}
shift 2
[ -f "$dir/.unpacked" ] && exit 0

echo "fetching the source of Debian's $package into $dir" >&2
rm -rf "$dir"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/dl"
: >"$dir/apt/status"
mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" \
    >"$dir/apt/sources.list"
apt=(-o Dir::State::Lists="$dir/apt/lists" -o Dir::Cache="$dir/apt/cache"
     -o Dir::State::status="$dir/apt/status" -o Dir::Etc::SourceList="$dir/apt/sources.list"
     -o Dir::Etc::SourceParts=/nonexistent -o APT::Sandbox::User=root)
apt-get "${apt[@]}" update -qq
# The upstream tarball is what is needed; the Debian diff may fail to download.
(cd "$dir/dl" && apt-get "${apt[@]}" source --download-only -qq "$package" >/dev/null 2>&1) || true
dsc=$(ls "$dir"/dl/*.dsc 2>/dev/null | head -n 1)
tarball=$(ls "$dir"/dl/*.orig.tar.* 2>/dev/null | head -n 1)
if [ -z "$dsc" ] || [ -z "$tarball" ]; then
    echo "cannot download the source of $package from $mirror: is Debian's archive reachable?" >&2
    exit 1
fi
# The tarball must be the one the signed source description names.
want=$(awk -v f="$(basename "$tarball")" '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
                                          on && $3 == f { print $1 }' "$dsc")
have=$(sha256sum "$tarball" | cut -d' ' -f1)
if [ -z "$want" ] || [ "$want" != "$have" ]; then
    echo "$(basename "$tarball") does not match its checksum in $(basename "$dsc")" >&2
    exit 1
fi
mkdir -p "$dir/src"
members=()
for pattern in "$@"; do
    members+=("*/$pattern")
done
tar -xf "$tarball" -C "$dir/src" --strip-components=1 ${members[@]+--wildcards "${members[@]}"}
sed -n 's/^Version: *//p' "$dsc" | head -n 1 >"$dir/version"
rm -rf "$dir/dl" "$dir/apt"
touch "$dir/.unpacked"
