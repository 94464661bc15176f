#!/usr/bin/env bash
# The desktop's pace is a build option that lasts: set once with -DCHARGE_FRAMES_PER_SECOND=N, a
# second configure without it and tools/play.sh (which configures and builds again) keep N in the
# game as built (its --help says it); 0 plays unpaced, and empty brings back the handheld's modelled pace. No
# allegro.cfg is left beside the game, where it would hide the player's own, and a copy of the
# built tree plays as well. The build says what it does, and tools/build.sh its usage.
# Usage: pace_setting_test.sh SOURCE_DIR
set -euo pipefail
source=$1
. "$(dirname "$0")/../helpers/shell_test.sh"
# The pace the game as built says in its --help; 0 for unpaced.
pace() {
    cmake --build "$scratch/clone/build" --target charge >>"$scratch/log" 2>&1 || return 0
    local said
    said=$("$scratch/clone/build/charge" --help)
    case $said in
        *"It plays unpaced"*) echo 0 ;;
        *) sed -n 's/^It plays at \([0-9]*\) frames a second.*/\1/p' <<<"$said" ;;
    esac
}

clean_copy "$source" "$scratch/clone"
cd "$scratch/clone"
cmake -S . -B build -DCHARGE_TESTS=OFF -DCHARGE_FRAMES_PER_SECOND=30 >"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
[ "$(pace)" = 30 ] || failed "configured with 30, the build says '$(pace)'"
cmake -S . -B build >>"$scratch/log" 2>&1
[ "$(pace)" = 30 ] || failed "configured again, the build says '$(pace)'"
# With no display the game it starts ends at once; what matters is what play.sh built.
status=0
env -u DISPLAY tools/play.sh 1000 >>"$scratch/log" 2>&1 || status=$?
grep -q "no X display" "$scratch/log" || failed "tools/play.sh did not get as far as the game: $(tail -n 5 "$scratch/log")"
[ "$(pace)" = 30 ] || failed "after tools/play.sh, the build says '$(pace)'"
[ ! -e build/allegro.cfg ] || failed "tools/play.sh left an allegro.cfg beside the game, which hides the player's own"
# A copy of the built tree plays too: its build/ belonged to the tree it was copied from.
cp -a "$scratch/clone" "$scratch/copy"
status=0
(cd "$scratch/copy" && env -u DISPLAY tools/play.sh 1000) >"$scratch/copy.log" 2>&1 || status=$?
grep -q "no X display" "$scratch/copy.log" || failed "tools/play.sh in a copy of a built tree: $(tail -n 5 "$scratch/copy.log")"
# Its build, a first one there, says so and roughly how long it takes.
grep -q "^   build: charge into build/, about a minute the first time" "$scratch/copy.log" ||
    failed "the first build does not say what it does: $(head -n 3 "$scratch/copy.log")"
rm -rf "$scratch/copy"
cmake -S . -B build -DCHARGE_FRAMES_PER_SECOND=0 >>"$scratch/log" 2>&1
[ "$(pace)" = 0 ] || failed "configured with 0, the build still asks for '$(pace)'"
modelled=$(sed -n 's/^set(CHARGE_MODELLED_FRAMES_PER_SECOND \([0-9]*\))$/\1/p' cmake/desktop_config.cmake)
cmake -S . -B build -DCHARGE_FRAMES_PER_SECOND= >>"$scratch/log" 2>&1
[ -n "$modelled" ] && [ "$(pace)" = "$modelled" ] || failed "configured empty, the build says '$(pace)', not the model's '$modelled'"
# tools/build.sh with nothing to build says its usage in one line.
status=0
out=$(tools/build.sh 2>&1) || status=$?
[ "$status" -eq 2 ] && [ "$(wc -l <<<"$out")" -eq 1 ] && grep -q "^usage: tools/build.sh" <<<"$out" ||
    failed "tools/build.sh alone: status $status: $out"
if cmake -S . -B build -DCHARGE_FRAMES_PER_SECOND=fast >>"$scratch/log" 2>&1; then
    failed "configured with 'fast'"
fi
grep -q "CHARGE_FRAMES_PER_SECOND is 'fast'" "$scratch/log" || failed "a bad pace is not named: $(tail -n 5 "$scratch/log")"
echo "the pace set to 30 lasted through a second configure and tools/play.sh"
exit $fail
