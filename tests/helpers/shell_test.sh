# Sourced by the shell tests, not run: a scratch folder removed when the test ends (after the test's
# own at_exit, if it defines one), failed MESSAGE, which reports a fault and lets the test go on,
# and clean_copy. The test ends with exit $fail.
scratch=$(mktemp -d)
trap 'if declare -F at_exit >/dev/null; then at_exit; fi; rm -rf "$scratch"' EXIT
fail=0
failed() { echo "$*"; fail=1; }

# clean_copy SOURCE DEST: a clean clone of SOURCE, or a copy of it where it is no git checkout of its
# own (tools/quality/mutate.sh's copy, which lies inside the checkout it was copied from).
clean_copy() {
    if [ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$1" && pwd -P)" ]; then
        git clone -q "$1" "$2"
    else
        cp -a "$1" "$2"
    fi
}
