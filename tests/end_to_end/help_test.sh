#!/usr/bin/env bash
# Every program a person runs from tools/ (each executable script, and make_assets) answers -h and
# --help with its usage and status 0, and touches nothing: run in a clean clone, it leaves the clone
# as it was.
# Usage: help_test.sh SOURCE_DIR MAKE_ASSETS
set -euo pipefail
source=$1 make_assets=$2
. "$(dirname "$0")/../helpers/shell_test.sh"

clean_copy "$source" "$scratch/clone"
cd "$scratch/clone"
programs=$(find tools -type f -perm -u+x | LC_ALL=C sort)
listing() { find . -path ./.git -prune -o -print | LC_ALL=C sort; }
listing >"$scratch/before"
[ "$(wc -l <<<"$programs")" -ge 15 ] || failed "only $(wc -l <<<"$programs") programs under tools/"
for program in $programs "$make_assets"; do
    [ "$program" = "$make_assets" ] || program=./$program
    for flag in -h --help; do
        status=0
        out=$(HOME="$scratch/home" "$program" "$flag" 2>&1) || status=$?
        [ "$status" -eq 0 ] || failed "$program $flag: status $status: $(head -n 3 <<<"$out")"
        grep -qi "usage" <<<"$out" || failed "$program $flag: no usage in: $(head -n 3 <<<"$out")"
        changed=$(listing | diff "$scratch/before" - | sed -n 's/^> //p')
        [ -z "$changed" ] || { failed "$program $flag left: $changed"; rm -rf $changed; }
        [ ! -e "$scratch/home" ] || { failed "$program $flag wrote into HOME"; rm -rf "$scratch/home"; }
    done
done
echo "programs answering -h and --help: $(($(wc -l <<<"$programs") + 1))"
exit $fail
