#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game from the repository's root, in a window at
# the handheld's pace (build options; a player's ~/.allegrorc may ask for another). F is B, ESC quits.
#
# Usage: tools/play.sh [INTERVAL_MS]   (default 1000: the light changes once a second)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."

tools/build.sh play charge
exec build/charge "${1:-1000}" "${@:2}"
