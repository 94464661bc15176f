#!/usr/bin/env bash
# The game installed as Debian's games are: cmake --install under DESTDIR lays it out (launcher,
# program, data, menu entry naming the launcher by path, icons at their sizes, metainfo, manual
# page), the menu entry and the metainfo are valid, and the installed copy plays when started from
# another folder, in a window of the game's own class, and quits with 0. A clean clone built as
# tools/play.sh builds it (the game alone) installs under a prefix of the player's own, whose menu
# entry's command plays with no games/ folder on PATH. Then the Debian package from that clone,
# built by dpkg-buildpackage with nothing left beside the clone: lintian finds no error or warning
# in it, and its metainfo validates; as root or with sudo, and with no charge package installed
# already, apt-get installs it, the menu entry's command plays from / on root's PATH and quits with
# 0, and apt-get purge leaves none of its files; else the package's tree, unpacked, plays as the
# install did.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1 build=$2
xvfb=""
at_exit() { [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; }
. "$(dirname "$0")/../helpers/shell_test.sh"

# A private X screen, and HOME with silent sound.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$scratch/display") HOME=$scratch/home
mkdir -p "$HOME"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"

# plays COMMAND...: starts it from /, waits for a window of class Charge, quits it with ESC; passes
# (status 0) when it ended with 0 having found its data.
plays() {
    local status=0 window="" before=$fail
    fail=0
    (cd / && exec "$@") >"$scratch/out" 2>"$scratch/err" &
    local game=$!
    for _ in $(seq 100); do
        window=$(xdotool search --class '^Charge$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || failed "$*: no window of class Charge: $(cat "$scratch/err")"
    sleep 0.5
    xdotool mousemove 100 100 keydown Escape sleep 0.3 keyup Escape
    for _ in $(seq 50); do kill -0 "$game" 2>/dev/null || break; sleep 0.1; done
    kill "$game" 2>/dev/null && failed "$*: still running after ESC"
    wait "$game" || status=$?
    [ "$status" -eq 0 ] || failed "$*: status $status: $(cat "$scratch/err")"
    ! grep -q "stand-in\|no data/ folder" "$scratch/err" || failed "$*: did not find its data: $(cat "$scratch/err")"
    status=$fail fail=$((before | fail))
    return "$status"
}

# menu_command ENTRY: the command of a menu entry's Exec line.
menu_command() { sed -n 's/^Exec=//p' "$1"; }
# valid_metainfo TREE: the software centre's metainfo in TREE (an installed tree's root) and the
# menu entry it launches pass appstreamcli's validation.
valid_metainfo() {
    local out
    out=$(appstreamcli validate-tree --no-net "$1" 2>&1) || failed "appstreamcli validate-tree: $out"
}
metainfo=org.example.charge.metainfo.xml

# The install, under DESTDIR, as the package's build makes it.
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }
for file in usr/games/charge usr/lib/games/charge/charge; do
    [ -x "$root/$file" ] || failed "no program $file"
done
for file in usr/share/games/charge/data/images/{background,green,red}.tga usr/share/games/charge/data/sounds/{change,fanfare}.wav \
    usr/share/applications/charge.desktop usr/share/man/man6/charge.6 usr/share/metainfo/$metainfo; do
    [ -f "$root/$file" ] || failed "no $file"
done
for size in 16 24 32 48 64 128; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/charge.png
    # A PNG's width and height are the IHDR's first two big-endian words.
    read -r width height < <(od -An -tu1 -j16 -N8 "$icon" 2>/dev/null |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [ "${width:-0}x${height:-0}" = "${size}x$size" ] || failed "icon ${size}x$size is ${width:-none}x${height:-none}"
done
out=$(desktop-file-validate "$root/usr/share/applications/charge.desktop" 2>&1) || failed "desktop-file-validate: $out"
[ -z "$out" ] || failed "desktop-file-validate: $out"
command=$(menu_command "$root/usr/share/applications/charge.desktop")
[ "$command" = "/usr/games/charge 1000" ] || failed "the menu entry's command under /usr is '$command'"
valid_metainfo "$root"
if command -v man >/dev/null; then
    man -l "$root/usr/share/man/man6/charge.6" >/dev/null 2>"$scratch/man" && [ ! -s "$scratch/man" ] ||
        failed "the manual page does not format cleanly: $(cat "$scratch/man")"
fi
plays "$root/usr/games/charge" 1000 &&
    echo "installed under DESTDIR, started from /: played and quit with 0"

# As a player installs it after tools/play.sh: a clean clone with only the game built, installed
# under a prefix of the player's own (with a space and a quote, which the menu entry must quote).
clone=$scratch/beside/clone
mkdir "$scratch/beside"
clean_copy "$source" "$clone"
(cd "$clone" && tools/build.sh play charge) >"$scratch/play-build.log" 2>&1 ||
    { cat "$scratch/play-build.log"; exit 1; }
prefix="$scratch/the player's games"
cmake --install "$clone/build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    failed "cmake --install after tools/play.sh's build: $(grep -i -m 3 error "$scratch/install.log")"
entry=$prefix/share/applications/charge.desktop
out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || failed "desktop-file-validate on the prefix's entry: $out"
command=$(menu_command "$entry")
[ "$command" = "\"$prefix/games/charge\" 1000" ] || failed "the prefix's menu entry's command is '$command'"
# The entry's command, unquoted as the menu unquotes it, plays with no games/ folder on PATH.
if ! eval "set -- $command" 2>/dev/null; then
    failed "the prefix's menu entry's command does not unquote: $command"
elif PATH=/usr/bin:/bin plays "$@"; then
    echo "installed under a prefix after tools/play.sh's build: the menu entry's $command played from /"
fi

# A screenshot's address given to the build goes into the metainfo, which still validates.
url=https://charge.example.org/screenshot.png
cmake -S "$clone" -B "$clone/build" -DCHARGE_SCREENSHOT_URL=$url >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log"; exit 1; }
grep -q "<image>$url</image>" "$clone/build/$metainfo" || failed "the metainfo does not name the screenshot $url"
out=$(appstreamcli validate --no-net "$clone/build/$metainfo" 2>&1) ||
    failed "appstreamcli validate with a screenshot: $out"

# The package, from that clone: dpkg-buildpackage writes beside the tree it builds, which must not
# be the clone.
deb=$("$clone/tools/install.sh" --package-only 2>"$scratch/package.log" | tail -n 1) ||
    { cat "$scratch/package.log"; exit 1; }
[ -f "$deb" ] || { failed "tools/install.sh --package-only gave no package: '$deb'"; exit 1; }
[ "$deb" = "$clone/build-package/charge_$(sed -n 's/^project(charge VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")_$(dpkg --print-architecture).deb" ] ||
    failed "the package is $deb, not build-package/charge_VERSION_ARCH.deb with project()'s version"
beside=$(ls -A "$scratch/beside")
[ "$beside" = clone ] || failed "building the package left beside the clone: $(grep -vx clone <<<"$beside")"
lintian -I --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 || true
! grep -q "^[EW]: " "$scratch/lintian" || failed "lintian's errors and warnings: $(grep "^[EW]: " "$scratch/lintian")"
echo "lintian -I on $(basename "$deb"): $(grep -c "^E: " "$scratch/lintian") errors, $(grep -c "^W: " "$scratch/lintian") warnings, $(grep -c "^I: " "$scratch/lintian") notes"
why=""
if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
    why="it needs root or sudo without a password"
elif dpkg-query -W -f='${Status}' charge 2>/dev/null | grep -q "install ok installed"; then
    why="a charge package is installed already, which this would replace"
fi
if [ -n "$why" ]; then
    dpkg-deb -x "$deb" "$scratch/unpacked"
    valid_metainfo "$scratch/unpacked"
    plays "$scratch/unpacked/usr/games/charge" 1000 &&
        echo "the package is not installed ($why): its tree, unpacked, played from / and quit with 0"
    exit $fail
fi
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; exit 1; }
files=$(dpkg -L charge | while read -r path; do [ -d "$path" ] || echo "$path"; done)
grep -qx "/usr/share/metainfo/$metainfo" <<<"$files" || failed "the package installs no /usr/share/metainfo/$metainfo"
out=$(appstreamcli validate --no-net "/usr/share/metainfo/$metainfo" 2>&1) || failed "appstreamcli validate, installed: $out"
command=$(menu_command /usr/share/applications/charge.desktop)
# shellcheck disable=SC2086 # the menu's command, split as the menu splits it
played="did not play"
PATH=/usr/sbin:/usr/bin:/sbin:/bin plays $command && played="played from / on root's PATH and quit with 0"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq charge >>"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; exit 1; }
left=$(for path in $files; do [ ! -e "$path" ] || echo "$path"; done)
[ -z "$left" ] || failed "apt-get purge left: $left"
echo "the package: installed, its menu entry's '$command' $played, purged leaving $(wc -w <<<"$left") files"
exit $fail
