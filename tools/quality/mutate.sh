#!/usr/bin/env bash
# Breaks the game's rules on purpose, one at a time, and checks that the desktop tests notice: for
# each fault in tools/quality/faults.txt, a copy of the sources gets that one change, is built, and runs the
# unit tests, then, if they all pass, the rest of the desktop tests (not arm:, asan:, gp2x:, soak).
# A fault no test fails for is reported as missed; the unchanged copy must pass first. Not part of
# tools/test.sh: about 20 minutes, on a machine doing nothing else (some tests measure time).
#
# With --check it builds and runs nothing: it checks, in seconds, that every fault still applies
# (its text stands exactly once in its file), so that a moved line cannot retire a fault unseen.
#
# Usage: tools/quality/mutate.sh [--check] [NAME...]   (default: every fault; tools/setup.sh test first)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../.."
root=$PWD

# count FILE FIND: how many times FIND (\n a new line) stands in FILE.
count() {
    perl -0ne 'BEGIN { $find = shift; $find =~ s/\\n/\n/g; } $n += () = /\Q$find\E/g; END { print $n + 0, "\n" }' -- "$2" "$1"
}

# Each fault's NAME FILE FIND PUT REFUSED (empty unless the build must refuse it), one after the
# other, for the function named first.
each_fault() {
    local fault="" file="" find="" put="" refused="" line
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
            "#"*) ;;
            "fault "*) fault=${line#fault } ;;
            "in "*) file=${line#in } ;;
            "find "*) find=${line#find } ;;
            "put "*) put=${line#put } ;;
            "refused "*) refused=${line#refused } ;;
            "")
                [ -z "$fault" ] || "$1" "$fault" "$file" "$find" "$put" "$refused"
                fault="" file="" find="" put="" refused="" ;;
        esac
    done <tools/quality/faults.txt
    [ -z "$fault" ] || "$1" "$fault" "$file" "$find" "$put" "$refused"
}

if [ "${1:-}" = --check ]; then
    shift
    checked=0 stale=0
    check_fault() {
        local times
        [ -n "$2" ] && [ -n "$3" ] || { echo "not applied: $1 (no in or find line)"; stale=$((stale + 1)); return; }
        times=$( [ -f "$2" ] && count "$2" "$3" || echo "no such file, 0")
        checked=$((checked + 1))
        [ "$times" = 1 ] || { echo "not applied: $1 (its text stands $times times in $2)"; stale=$((stale + 1)); }
    }
    each_fault check_fault
    echo "deliberate faults that apply: $((checked - stale)) of $checked"
    [ "$stale" -eq 0 ] && [ "$checked" -gt 0 ]
    exit
fi
work=$root/build-mutants
copy=$work/source
log=$work/log
mkdir -p "$work"

echo "== a copy of the sources and its desktop build (build-mutants/, log: $log)"
rm -rf "$copy"
mkdir -p "$copy"
git ls-files -z | xargs -0 cp --parents -t "$copy"
cmake -S "$copy" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHARGE_TESTS=ON >"$log" 2>&1
cmake --build "$work/build" -j"$(nproc)" >>"$log" 2>&1 || { tail -n 30 "$log"; echo "the unchanged copy does not build"; exit 1; }

# apply FILE FIND PUT: replaces the one place FIND stands in FILE; fails unless there is exactly one.
apply() {
    perl -0pi -e 'BEGIN { ($find, $put) = splice(@ARGV, 0, 2); s/\\n/\n/g for $find, $put; }
                  $count = () = /\Q$find\E/g; die "found $count times\n" unless $count == 1;
                  s/\Q$find\E/$put/;' -- "$2" "$3" "$copy/$1"
}

units=(gpio_pad_test gamepad_test game_test tga_check_test lamp_contrast_test interval_test pacing_test settings_test
       background_rounds_test scaled_screen_test)
# desktop_tests: empty when every unit test and then every other desktop test passes, else what failed.
desktop_tests() {
    local unit
    for unit in "${units[@]}"; do
        [ -x "$work/build/tests/unit/$unit" ] || continue
        if ! (cd "$work/build/tests/unit" && timeout 300 "./$unit" --gtest_brief=1 >>"$log" 2>&1); then
            echo "$unit fails"
            return
        fi
    done
    # Not the check that the faults apply: in the copy, the fault in place is the one that does not.
    if ! (cd "$work/build" && ctest -j"$(nproc)" -E ':|^EveryDeliberateFaultStillApplies$' -LE soak --timeout 120 \
        --output-on-failure >>"$log" 2>&1); then
        echo "$(sed 's/^[0-9]*://' "$work/build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | head -n 3 | tr '\n' ' ')fail"
    fi
}

# Faults count only against tests that pass without them.
echo "== the desktop tests on the unchanged copy"
failing=$(desktop_tests)
[ -z "$failing" ] || { echo "without any fault, $failing (log: $log)"; exit 1; }

caught=0 missed=() broken=() total=0
run_fault() {
    local name=$1 file=$2 find=$3 put=$4 refused=$5 how built=yes
    [ $# -eq 5 ] || return
    if [ ${#wanted[@]} -gt 0 ] && [[ " ${wanted[*]} " != *" $name "* ]]; then
        return
    fi
    total=$((total + 1))
    cp "$copy/$file" "$work/original"
    if ! apply "$file" "$find" "$put" 2>>"$log"; then
        broken+=("$name (its text is not in $file once)")
        return
    fi
    cmake --build "$work/build" -j"$(nproc)" >"$work/fault-build.log" 2>&1 || built=no
    cat "$work/fault-build.log" >>"$log"
    if [ -n "$refused" ]; then
        cp "$work/original" "$copy/$file"
        if [ "$built" = yes ]; then
            missed+=("$name")
            echo "MISSED  $name: it builds, where the build should refuse it saying $refused"
        elif grep -qF -- "$refused" "$work/fault-build.log"; then
            caught=$((caught + 1))
            echo "caught  $name: the build refuses it ($refused)"
        else
            broken+=("$name (it does not build)")
        fi
        return
    fi
    if [ "$built" = no ]; then
        cp "$work/original" "$copy/$file"
        broken+=("$name (it does not build)")
        return
    fi
    how=$(desktop_tests)
    cp "$work/original" "$copy/$file"
    if [ -n "$how" ]; then
        caught=$((caught + 1))
        echo "caught  $name: $how"
    else
        missed+=("$name")
        echo "MISSED  $name: every desktop test passes"
    fi
}

wanted=("$@")
each_fault run_fault

echo "deliberate faults caught: $caught of $total"
for b in ${broken[@]+"${broken[@]}"}; do echo "not applied: $b"; done
[ ${#missed[@]} -eq 0 ] && [ ${#broken[@]} -eq 0 ]
