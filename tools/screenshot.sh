#!/usr/bin/env bash
# Takes docs/screenshot.png from a real run of build/charge under Xvfb, with F held in green.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/headless.sh

tools/build.sh screenshot charge
start_headless

# Green when the light's centre pixel has far more green than red.
light_is_green() {
    local rgb
    rgb=$(import -window root -crop 1x1+224+192 -depth 8 txt:- 2>/dev/null | sed -n 's/.*(\([0-9]*\),\([0-9]*\),.*/\1 \2/p')
    set -- $rgb
    [ -n "${2:-}" ] && [ "$2" -gt $(($1 + 60)) ]
}

build/charge 1500 2>/dev/null &
game=$!
for _ in $(seq 100); do
    light_is_green && break
    sleep 0.1
done
xdotool keydown f
sleep 0.4
mkdir -p docs
import -window root docs/screenshot.png
xdotool keyup f
hold_key Escape 0.3
wait "$game"
echo "wrote docs/screenshot.png"
