#!/usr/bin/env bash
# A tree configured as a packager or a clone without ../shared has it, with no handheld release and
# no toolchain: every gp2x: check in it is skipped, saying why, and none fails.
# Usage: gp2x_skip_test.sh SOURCE_DIR
set -euo pipefail
source=$1
. "$(dirname "$0")/../helpers/shell_test.sh"

cmake -S "$source" -B "$scratch" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$scratch/configure.log" 2>&1 ||
    { tail -n 20 "$scratch/configure.log"; exit 1; }
# The emulator's tests are listed by running their program.
cmake --build "$scratch" -j"$(nproc)" --target emulator_test measured_file_test >"$scratch/build.log" 2>&1 ||
    { tail -n 20 "$scratch/build.log"; exit 1; }
defined=$(cd "$scratch" && ctest -N -R '^gp2x:' | sed -n 's/^Total Tests: //p')
status=0
(cd "$scratch" && ctest -R '^gp2x:' --output-on-failure >"$scratch/ctest.log" 2>&1) || status=$?
[ "$status" -eq 0 ] || failed "ctest ended with $status: $(grep -A3 'FAILED\|Failed' "$scratch/ctest.log" | head -n 20)"
skipped=$(grep -cE 'Test +#[0-9]+: gp2x:.*(\*\*\*Skipped| Skipped )' "$scratch/ctest.log" || true)
[ "${defined:-0}" -ge 20 ] || failed "only ${defined:-0} gp2x: checks in the tree"
[ "$skipped" -eq "${defined:-0}" ] || failed "$skipped of ${defined:-0} gp2x: checks skipped:
$(grep -E 'Test +#[0-9]+: gp2x:' "$scratch/ctest.log" | grep -vE 'Skipped' | head -n 10)"
# Each says why: the release's checks that there is no toolchain, the emulator's that there is no
# emulated handheld.
log=$scratch/Testing/Temporary/LastTest.log
reasons=$(grep -cE '^(no handheld toolchain|no handheld release to pack|.*Skipped$)' "$log" || true)
[ "$reasons" -ge "${defined:-0}" ] || failed "only $reasons reasons given for ${defined:-0} skips"
grep -q "no emulated handheld" "$log" || failed "the emulator's checks do not say why they are skipped"
echo "gp2x: checks in a tree with no release: ${defined:-0}, skipped: $skipped"
exit $fail
