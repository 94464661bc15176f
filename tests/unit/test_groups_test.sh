#!/usr/bin/env bash
# Every test of this CTest run carries its group as a label, the one its name's prefix gives
# (arm:, asan:, gp2x:, none for the desktop), and no other group's: ctest -L GROUP then runs the
# group the summary counts. The soak also carries soak, which the default run leaves out. A
# test added without its group's label fails here by name.
#
# Usage: tests/unit/test_groups_test.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../helpers/shell_test.sh"
cd "${1:?usage: $0 BUILD_DIR}"
ctest --show-only=json-v1 >"$scratch/tests.json"
python3 - "$scratch/tests.json" <<'PY' || fail=1
import json, re, sys
groups = {"desktop", "arm", "asan", "gp2x"}
wrong = []
tests = json.load(open(sys.argv[1]))["tests"]
for test in tests:
    name = test["name"]
    prefix = re.match(r"([A-Za-z0-9_]+):", name)
    want = prefix.group(1) if prefix else "desktop"
    labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
    if labels not in ([want], [want, "soak"]):
        wrong.append(f"{name}: labels {labels or 'none'}, its group {want}")
for line in wrong:
    print(line)
print(f"{len(tests) - len(wrong)} of {len(tests)} tests carry their group's label")
sys.exit(1 if wrong else 0)
PY
exit $fail
