#!/usr/bin/env bash
# Takes docs/screenshot.png from a real run of build/charge under Xvfb, with F held in green.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh screenshot
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target charge

display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 320x240x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
home=$(mktemp -d)
printf 'pcm.!default { type null }\n' >"$home/.asoundrc"
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
sleep 1

# Green when the light's centre pixel has far more green than red.
light_is_green() {
    local rgb
    rgb=$(import -window root -crop 1x1+224+192 -depth 8 txt:- 2>/dev/null | sed -n 's/.*(\([0-9]*\),\([0-9]*\),.*/\1 \2/p')
    set -- $rgb
    [ -n "${2:-}" ] && [ "$2" -gt $(($1 + 60)) ]
}

HOME=$home build/charge 1500 2>/dev/null &
game=$!
for _ in $(seq 100); do
    light_is_green && break
    sleep 0.1
done
xdotool mousemove 160 120 keydown f
sleep 0.4
mkdir -p docs
import -window root docs/screenshot.png
xdotool keyup f keydown Escape
sleep 0.3
xdotool keyup Escape
wait "$game"
echo "wrote docs/screenshot.png"
