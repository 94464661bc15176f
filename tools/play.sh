#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game from the repository's root.
# Usage: tools/play.sh [INTERVAL_MS]   (default 1000: the light changes once a second)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/build.sh play charge
exec build/charge "${1:-1000}" "${@:2}"
