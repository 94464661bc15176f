#!/usr/bin/env bash
# Builds a static Allegro 4.4 from Debian's source package (fetched by tools/quality/debian-source.sh) and
# installs it in PREFIX, from a clean tree in PREFIX-build, logging to PREFIX-build.log. Every
# driver, add-on, example and tool is off unless CMAKE_ARGS turn it on again; CC and the other
# usual variables choose the compiler. With CHARGE_ALLEGRO_PATCH set to a patch file, it builds from
# a copy of the source with that patch applied (the handheld's build has one of its own).
#
# Usage: tools/quality/allegro-build.sh PREFIX [CMAKE_ARGS...]
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../.."
prefix=${1:?usage: $0 PREFIX [CMAKE_ARGS...]}
shift
tools/quality/debian-source.sh allegro4.4 "$PWD/build-allegro-source"
source=build-allegro-source/src

options=()
for name in SHARED WANT_MODULES WANT_X11 WANT_ALSA WANT_JACK WANT_SGIAUDIO WANT_OSS WANT_LINUX_CONSOLE \
            WANT_LINUX_VGA WANT_LINUX_FBCON WANT_LINUX_SVGALIB WANT_LINUX_TSLIB WANT_ALLEGROGL WANT_LOADPNG \
            WANT_LOGG WANT_JPGALLEG WANT_EXAMPLES WANT_TOOLS WANT_TESTS WANT_DOCS; do
    options+=("-D$name=OFF")
done
log="$prefix-build.log"
rm -rf "$prefix" "$prefix-build" "$prefix-source"
mkdir -p "$(dirname "$prefix")"
: >"$log"
if [ -n "${CHARGE_ALLEGRO_PATCH:-}" ]; then
    cp -R "$source" "$prefix-source"
    source=$prefix-source
    patch -d "$source" -p1 --no-backup-if-mismatch <"$CHARGE_ALLEGRO_PATCH" >>"$log" 2>&1 ||
        { cat "$log" >&2; echo "$CHARGE_ALLEGRO_PATCH does not apply to Allegro's source" >&2; exit 1; }
fi
if ! { cmake -S "$source" -B "$prefix-build" -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" "$@" &&
       cmake --build "$prefix-build" -j"$(nproc)" &&
       cmake --install "$prefix-build"; } >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "building Allegro into $prefix failed: see $log" >&2
    exit 1
fi
rm -rf "$prefix-source"
