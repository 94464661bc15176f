#!/usr/bin/env bash
# Fuzzes the loaders as the game uses them: Targa bytes through the game's check and then the
# library's load_tga, WAV bytes through the game's own WAV reader. Builds an Allegro with
# AddressSanitizer and libFuzzer's coverage from Debian's source package (kept in
# build-fuzz/allegro), the two targets, and a seed corpus from the game's own assets; runs both
# targets at once for SECONDS each, going on past crashes, then replays every crash to count the
# distinct faults.
# CHARGE_FUZZ_UNCHECKED=1 leaves the check out, to see what it keeps from the loader, and gives the
# WAV bytes to the library's load_sample in place of the game's reader.
#
# Usage: tools/quality/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${1:-60}
out=$root/build-fuzz
mode=checked
[ "${CHARGE_FUZZ_UNCHECKED:-}" = 1 ] && mode=unchecked
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0

echo "== installing the Debian packages still missing"
tools/setup.sh fuzz

sanitize="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer -g"
if [ ! -f "$out/allegro/.built" ]; then
    echo "== building Allegro with AddressSanitizer (log: $out/allegro-build.log)"
    CC=clang tools/quality/allegro-build.sh "$out/allegro" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$sanitize"
    touch "$out/allegro/.built"
fi

echo "== building the fuzz targets (log: $out/build.log)"
if ! { cmake -S . -B "$out/targets" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DCHARGE_TESTS=OFF -DCHARGE_FUZZ=ON -DCMAKE_CXX_FLAGS="$sanitize" \
           -DCHARGE_ALLEGRO_CFLAGS="-I$out/allegro/include" \
           -DCHARGE_ALLEGRO_LIBS="-L$out/allegro/lib -lalleg -lpthread -lm -lrt" &&
       cmake --build "$out/targets" -j"$(nproc)" --target fuzz_tga fuzz_wav make_fuzz_seeds; } >"$out/build.log" 2>&1; then
    tail -n 30 "$out/build.log"
    echo "building the fuzz targets failed: see $out/build.log"
    exit 1
fi
"$out/targets/make_fuzz_seeds" data "$out/seeds"

wav_reader="the game's WAV reader"
[ "$mode" = unchecked ] && wav_reader=load_sample
echo "== fuzzing load_tga ($mode) and $wav_reader for $seconds s each (logs: $out/{tga,wav}-$mode.log)"
for kind in tga wav; do
    mkdir -p "$out/corpus-$mode/$kind" "$out/crashes-$mode/$kind"
    (cd "$out/crashes-$mode/$kind" &&
     "$out/targets/fuzz_$kind" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 -timeout=10 \
         -max_len=8192 -max_total_time="$seconds" -artifact_prefix="$out/crashes-$mode/$kind/" \
         "$out/corpus-$mode/$kind" "$out/seeds/$kind" >"$out/$kind-$mode.log" 2>&1) &
done
wait

# Executions and coverage from the last status line; each crash replayed for its fault's place.
for kind in tga wav; do
    status=$(grep -E '^#[0-9]+: cov: ' "$out/$kind-$mode.log" | tail -n 1)
    runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$status")
    cov=$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/\1 edges, \2 features/p' <<<"$status")
    # A replayed crash exits non-zero and grep stops reading early: neither is a failure here.
    faults=$(set +o pipefail
             for crash in "$out/crashes-$mode/$kind"/crash-* "$out/crashes-$mode/$kind"/timeout-* \
                          "$out/crashes-$mode/$kind"/oom-*; do
                 [ -f "$crash" ] || continue
                 "$out/targets/fuzz_$kind" "$crash" 2>&1 | grep -m1 -E '^SUMMARY: |ERROR: libFuzzer' |
                     sed 's/ (BuildId: [0-9a-f]*)//; s/^==[0-9]*== *//; s/ (used: .*//; s/+0x[0-9a-f]*//g
                          s/:\([0-9]*\):[0-9]* in / line \1 in /; s/ in \([^ ]*\).*/ in \1/'
             done | sort | uniq -c)
    crashes=$(ls "$out/crashes-$mode/$kind" | grep -cE '^(crash|timeout|oom)-' || true)
    echo "$kind ($mode): ${runs:-0} executions, coverage ${cov:-unknown}, $crashes crashing inputs, $(grep -c . <<<"$faults" || true) distinct faults"
    [ -z "$faults" ] || sed 's/^/    /' <<<"$faults"
done
echo "crashing inputs are in $out/crashes-$mode/: keep one per fault in fuzz/corpus/tga/, with a row in tests/unit/tga_check_test.cpp"
