#!/usr/bin/env bash
# The game installed as Debian's games are: cmake --install under DESTDIR lays it out (launcher,
# program, data, menu entry, icons at their sizes, manual page), the menu entry is valid, and the
# installed copy plays when started from another folder, in a window of the game's own class, and
# quits with 0. Then the Debian package from a clean clone: lintian finds no error in it; as root
# or with sudo, and with no charge package installed already, apt-get installs it, the menu entry's
# command plays from / and quits with 0, and apt-get purge leaves none of its files; else the
# package's tree, unpacked, plays as the install did.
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
# when it ended with 0 having found its data.
plays() {
    local status=0 window=""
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
}

# The install, under DESTDIR.
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }
for file in usr/games/charge usr/lib/games/charge/charge; do
    [ -x "$root/$file" ] || failed "no program $file"
done
for file in usr/share/games/charge/data/images/{background,green,red}.tga usr/share/games/charge/data/sounds/{change,fanfare}.wav \
    usr/share/applications/charge.desktop usr/share/man/man6/charge.6; do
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
if command -v man >/dev/null; then
    man -l "$root/usr/share/man/man6/charge.6" >/dev/null 2>"$scratch/man" && [ ! -s "$scratch/man" ] ||
        failed "the manual page does not format cleanly: $(cat "$scratch/man")"
fi
plays "$root/usr/games/charge" 1000
echo "installed under DESTDIR, started from /: played and quit with 0"

# The package, from a clean clone.
clean_copy "$source" "$scratch/clone"
deb=$("$scratch/clone/tools/install.sh" --package-only 2>"$scratch/package.log" | tail -n 1) ||
    { cat "$scratch/package.log"; exit 1; }
[ -f "$deb" ] || { failed "tools/install.sh --package-only gave no package: '$deb'"; exit 1; }
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 || true
! grep -q "^E: " "$scratch/lintian" || failed "lintian's errors: $(grep "^E: " "$scratch/lintian")"
echo "lintian on $(basename "$deb"): $(grep -c "^E: " "$scratch/lintian") errors, $(grep -c "^W: " "$scratch/lintian") warnings"
why=""
if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
    why="it needs root or sudo without a password"
elif dpkg-query -W -f='${Status}' charge 2>/dev/null | grep -q "install ok installed"; then
    why="a charge package is installed already, which this would replace"
fi
if [ -n "$why" ]; then
    dpkg-deb -x "$deb" "$scratch/unpacked"
    plays "$scratch/unpacked/usr/games/charge" 1000
    echo "the package is not installed ($why): its tree, unpacked, played from / and quit with 0"
    exit $fail
fi
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; exit 1; }
files=$(dpkg -L charge | while read -r path; do [ -d "$path" ] || echo "$path"; done)
command=$(sed -n 's/^Exec=//p' /usr/share/applications/charge.desktop)
# shellcheck disable=SC2086 # the menu's command, split as the menu splits it
PATH=/usr/games:$PATH plays $command
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq charge >>"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; exit 1; }
left=$(for path in $files; do [ ! -e "$path" ] || echo "$path"; done)
[ -z "$left" ] || failed "apt-get purge left: $left"
echo "the package: installed, its menu entry's '$command' played from / and quit with 0, purged leaving $(wc -w <<<"$left") files"
exit $fail
